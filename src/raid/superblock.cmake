target_sources(orvastoragecore PRIVATE superblock_codec.cpp superblock.cpp superblock_lookup.cpp raid_table.cpp)
