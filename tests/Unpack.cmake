# Unpacks one xz-compressed test database: cmake -DIN=... -DOUT=... -DXZ=... -P Unpack.cmake
# Written under a temporary name first so that an interrupted build leaves no
# half file that looks done; left read-only, as the tests must only copy it.
execute_process(COMMAND "${XZ}" -d -c "${IN}" OUTPUT_FILE "${OUT}.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "cannot unpack ${IN}: ${status}")
endif()
file(CHMOD "${OUT}.part" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(RENAME "${OUT}.part" "${OUT}")
