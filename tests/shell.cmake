vantro_test(test_startup SOURCES test_startup.cpp LIBS vantro_shell vantro_test_fixtures)
vantro_e2e(e2e_shell_start shell_start.sh)
vantro_e2e(e2e_wayland wayland.sh)
# Stored placements on a small and a large screen.
vantro_e2e(e2e_shell_placement_640 shell_placement.sh)
set_tests_properties(e2e_shell_placement_640 PROPERTIES ENVIRONMENT "E2E_SCREEN=640x480")
vantro_e2e(e2e_shell_placement_1280 shell_placement.sh)
set_tests_properties(e2e_shell_placement_1280 PROPERTIES ENVIRONMENT "E2E_SCREEN=1280x1024")
vantro_e2e(e2e_shell_instances shell_instances.sh)
