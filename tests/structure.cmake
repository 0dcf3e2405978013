# Rules of the source tree that the developer guide states, checked on the sources themselves.
vesk_test(structure_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/structure/LayersTest.cpp)
