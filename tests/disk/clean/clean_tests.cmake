# Included by tests/CMakeLists.txt: the disk cleaner's duplicate, protection and deletion tests.
# They run as root (mounts, another user's view), like CI.
set(clean_dir ${CMAKE_CURRENT_LIST_DIR})
molvara_test(disk_clean
  SOURCES
    ${clean_dir}/clean_support.cpp
    ${clean_dir}/protection_test.cpp
    ${clean_dir}/trash_test.cpp
    ${clean_dir}/duplicates_test.cpp
    ${clean_dir}/path_check_test.cpp
    ${clean_dir}/trash_clean_test.cpp
  DEPS molvara_app molvara_fixtures
  LABELS unit
  LOCKS volume_trashes)
# pkexec and the helper are replaced through the environment, which only such builds read; they
# run the tests' own helper.
if(MOLVARA_ADMIN_OVERRIDES)
  target_sources(test_disk_clean PRIVATE ${clean_dir}/views_clean_test.cpp)
  target_sources(test_disk_clean PRIVATE ${clean_dir}/admin_delete_test.cpp ${clean_dir}/admin_clean_test.cpp
                                         ${clean_dir}/dup_clean_test.cpp ${clean_dir}/same_file_clean_test.cpp
                                         ${clean_dir}/aside_clean_test.cpp ${clean_dir}/coarse_clock_test.cpp
                                         ${clean_dir}/shared_extents_test.cpp
                                         ${clean_dir}/freed_figures_test.cpp)
  target_compile_definitions(test_disk_clean PRIVATE MOLVARA_TEST_HELPER="$<TARGET_FILE:molvara-admin-helper-test>")
  add_dependencies(test_disk_clean molvara-admin-helper-test)
endif()
