# The table of scheduled TRIM of volumes, and the TRIM support of a space.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/trim.cpp)
