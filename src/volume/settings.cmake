# Volume settings, the volume attribute, the file-system facts cache and the volume-path hand-over.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/settings.cpp ${CMAKE_CURRENT_LIST_DIR}/attribute.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/fs_cache.cpp ${CMAKE_CURRENT_LIST_DIR}/vkov_path.cpp)
