# Fast repair: its settings, the gate that decides whether hints are worth feeding, and the feeding child.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fast_repair_config.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/fast_repair_gate.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/fast_repair_feed.cpp)
