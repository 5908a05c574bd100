# The space map: its document, the gathering, planning and classification of spaces, the writer and the reader.
target_sources(
  orvastoragecore
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/map_document.cpp ${CMAKE_CURRENT_LIST_DIR}/map_classify.cpp
          ${CMAKE_CURRENT_LIST_DIR}/map_plan.cpp ${CMAKE_CURRENT_LIST_DIR}/map_previous.cpp
          ${CMAKE_CURRENT_LIST_DIR}/map_facts.cpp ${CMAKE_CURRENT_LIST_DIR}/map_gather.cpp
          ${CMAKE_CURRENT_LIST_DIR}/map_dump.cpp ${CMAKE_CURRENT_LIST_DIR}/map_reader.cpp)
