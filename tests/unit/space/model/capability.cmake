# The capability decision is internal to the library, so the test builds it in.
orva_unit_test(space_capability_test ${CMAKE_CURRENT_LIST_DIR}/capability_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/capability_services_test.cpp ${PROJECT_SOURCE_DIR}/src/space/model/capability.cpp)
