# One key of a raid_setting.conf section read or stored, for the RAID switches and numbers (auto repair, fast repair).
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/raid_setting_value.cpp)
