# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): takes
# the entries of /opt and /etc/opt themselves out of each package's data, so
# that dpkg, which removes on removal every empty folder a package lists and
# no other package does, never removes them. Everything under them stays.
find_program(AR ar REQUIRED)
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(work "${package}.parts" ABSOLUTE)
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${AR}" t "${package}" OUTPUT_VARIABLE members
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" members "${members}")
  if(NOT members MATCHES "^debian-binary;control\\.tar\\.gz;data\\.tar\\.gz$")
    message(FATAL_ERROR "${package}: members ${members}, not those this script rewrites")
  endif()
  execute_process(COMMAND "${AR}" x "${package}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  # Unpacked and packed again from a list of its entries in their order,
  # without the two: tar's own --delete is not safe on every tar format.
  file(MAKE_DIRECTORY "${work}/data")
  execute_process(COMMAND "${TAR}" -xpzf ../data.tar.gz WORKING_DIRECTORY "${work}/data"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${TAR}" -tzf data.tar.gz WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" entries "${entries}")
  set(kept "")
  foreach(entry IN LISTS entries)
    if(entry AND NOT entry MATCHES "^(\\./)?(opt|etc/opt)/$")
      string(APPEND kept "${entry}\n")
    endif()
  endforeach()
  file(WRITE "${work}/entries" "${kept}")
  file(REMOVE "${work}/data.tar.gz")
  execute_process(COMMAND "${TAR}" --create --format=gnu --no-recursion --owner=0 --group=0
      --numeric-owner --files-from=../entries --file=../data.tar
    WORKING_DIRECTORY "${work}/data" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${GZIP}" -9n data.tar WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  execute_process(COMMAND "${AR}" rcD "${package}" debian-binary control.tar.gz data.tar.gz
    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()
