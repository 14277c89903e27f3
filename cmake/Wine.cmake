# The cross build's tests run under wine: CMAKE_CROSSCOMPILING_EMULATOR is
# scripts/wine-run with the test prefix. Tests that start wine themselves
# (the Python ones) get both parts from here.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 VORLAN_WINE_RUN)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 1 prefix_option)
string(REGEX REPLACE "^--prefix=" "" VORLAN_WINEPREFIX "${prefix_option}")
set(VORLAN_WINE_ENVIRONMENT "VORLAN_WINE_RUN=${VORLAN_WINE_RUN};VORLAN_WINEPREFIX=${VORLAN_WINEPREFIX}")
