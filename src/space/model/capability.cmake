# Capability checks of spaces and arrays, and the checks beside them.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/capability.cpp
               ${CMAKE_CURRENT_LIST_DIR}/capability_services.cpp)
