# Pool logical volumes, their names and records, and the reference path of a space.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pool_lv_names.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_volume.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/reference_path.cpp)
