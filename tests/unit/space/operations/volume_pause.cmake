# Volume pause, with the volume layer, the layers over the spaces and the service manager standing in.
orva_unit_test(space_volume_pause_test ${CMAKE_CURRENT_LIST_DIR}/volume_pause_test.cpp)
