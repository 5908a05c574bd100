# Volume pause: the volumes and LUNs of a space offline around a caller's callback.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_pause.cpp)
