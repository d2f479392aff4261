vantro_test(test_startup SOURCES test_startup.cpp LIBS vantro_shell vantro_platform_inner vantro_test_fixtures)
vantro_test(test_options SOURCES test_options.cpp LIBS vantro_shell)
vantro_e2e(e2e_shell_start shell_start.sh)
vantro_e2e(e2e_wayland wayland.sh)
# Stored placements on a small and a large screen.
vantro_e2e(e2e_shell_placement_640 shell_placement.sh)
set_tests_properties(e2e_shell_placement_640 PROPERTIES ENVIRONMENT "E2E_SCREEN=640x480")
vantro_e2e(e2e_shell_placement_1280 shell_placement.sh)
set_tests_properties(e2e_shell_placement_1280 PROPERTIES ENVIRONMENT "E2E_SCREEN=1280x1024")
vantro_e2e(e2e_shell_instances shell_instances.sh)
vantro_e2e(e2e_shell_endings shell_endings.sh)
vantro_e2e(e2e_shell_wayland_lost shell_wayland_lost.sh)
vantro_e2e(e2e_counting_shared counting_shared.sh)
# A second user swapping folders under starting windows, with its swapping loop.
add_executable(folder_swap folder_swap.cpp)
vantro_e2e(e2e_counting_folder_race counting_folder_race.sh)
set_tests_properties(e2e_counting_folder_race PROPERTIES SKIP_RETURN_CODE 77)
# Read over AT-SPI (tests/e2e/assistive.sh): skipped where the accessibility bus cannot start.
vantro_e2e(e2e_counting_probes counting_probes.sh)
vantro_e2e(e2e_counting_stop counting_stop.sh)
# Readings compared between windows: alone in a ctest run, like the other load tests.
vantro_e2e(e2e_counting_two_windows counting_two_windows.sh)
set_tests_properties(e2e_counting_two_windows PROPERTIES LABELS "e2e;load" RUN_SERIAL TRUE)
# Spinners in a cpu cgroup with a quota, readings against /proc/stat: a load test too.
vantro_e2e(e2e_counting_quota counting_quota.sh)
set_tests_properties(e2e_counting_quota PROPERTIES LABELS "e2e;load" RUN_SERIAL TRUE)
set_tests_properties(e2e_counting_probes e2e_counting_stop e2e_counting_two_windows e2e_counting_quota
                     PROPERTIES SKIP_RETURN_CODE 77)
vantro_e2e(e2e_command_line command_line.sh)
vantro_e2e(e2e_shell_geometry shell_geometry.sh)
vantro_e2e(e2e_shell_failures shell_failures.sh)
vantro_e2e(e2e_shell_toolkit shell_toolkit.sh)
