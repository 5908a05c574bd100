# Keeping the volume table.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_table.cpp)
