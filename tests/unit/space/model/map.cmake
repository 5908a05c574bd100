# The space map's document, rules and planner are internal to the library, so its test builds them in.
orva_unit_test(
  space_map_test
  ${CMAKE_CURRENT_LIST_DIR}/map_document_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_classify_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_plan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_facts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_dump_test.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_document.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_classify.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_plan.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_previous.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_facts.cpp)
