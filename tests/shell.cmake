vantro_test(test_startup SOURCES test_startup.cpp LIBS vantro_shell vantro_test_fixtures)
vantro_e2e(e2e_shell_start shell_start.sh)
vantro_e2e(e2e_wayland wayland.sh)
