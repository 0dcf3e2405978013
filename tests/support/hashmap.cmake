vesk_test(hashmap_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hashkeys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hashtable_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hashmap_test.cpp
  DEPS vesk_hashmap)
