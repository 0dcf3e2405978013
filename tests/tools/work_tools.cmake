# Helper programs of the worker tests.
add_executable(work_holdfile ${CMAKE_CURRENT_LIST_DIR}/work_holdfile.cpp)
target_link_libraries(work_holdfile PRIVATE vesk_os)
