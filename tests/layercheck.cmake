# Each layer's library sees only the headers of the layers under it.
#
# For a real source file of each layer, the compiler is run with that file's
# own command from compile_commands.json on a one-line file that includes one
# header: a header of the layer itself or of a layer it links must be found;
# one of a layer above it, or of a tool, must not be.
#
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -P layercheck.cmake

# source file whose command is used | header | found or missing
set(cases
  "src/core/errorlog.cpp|core/types.h|found"
  "src/core/errorlog.cpp|demo/ripples.h|missing"
  "src/core/errorlog.cpp|headless/memorywindow.h|missing"
  "src/core/errorlog.cpp|sdl/sdlwindow.h|missing"
  "src/core/errorlog.cpp|posix/priority.h|missing"
  "src/core/gfxout.cpp|demo/tracer_simd.h|missing"
  "src/posix/logfile.cpp|core/logfile.h|found"
  "src/posix/logfile.cpp|posix/priority.h|found"
  "src/posix/logfile.cpp|demo/ripples.h|missing"
  "src/posix/logfile.cpp|sdl/sdlwindow.h|missing"
  "src/demo/scene.cpp|core/types.h|found"
  "src/demo/scene.cpp|demo/ripples.h|found"
  "src/demo/scene.cpp|headless/memorywindow.h|missing"
  "src/demo/scene.cpp|sdl/sdlwindow.h|missing"
  "src/demo/scene.cpp|posix/priority.h|missing"
  "src/headless/memorywindow.cpp|core/textdraw.h|found"
  "src/headless/memorywindow.cpp|demo/ripples.h|found"
  "src/headless/memorywindow.cpp|sdl/sdlwindow.h|missing"
  "src/headless/memorywindow.cpp|posix/priority.h|missing"
  "src/sdl/sdlwindow.cpp|core/textdraw.h|found"
  "src/sdl/sdlwindow.cpp|posix/priority.h|found"
  "src/sdl/sdlwindow.cpp|headless/memorywindow.h|missing"
  "src/sdl/sdlwindow.cpp|demo/ripples.h|missing"
  "src/web/webpicture.cpp|core/bitmappixels.h|found"
  "src/web/webpicture.cpp|demo/ripples.h|missing"
  "src/web/webpicture.cpp|sdl/sdlwindow.h|missing"
  "src/web/webpicture.cpp|headless/memorywindow.h|missing"
  "src/core/errorlog.cpp|web/webpicture.h|missing"
  "src/app/main.cpp|sdl/sdlstart.h|found"
  "src/app/main.cpp|demo/demomain.h|found"
  "src/app/main.cpp|core/pngwrite.h|found"
  "src/app/main.cpp|headless/memorywindow.h|missing"
  "src/app/main.cpp|frameout.h|missing"
  "src/app/main.cpp|tools/replay/frameout.h|missing"
)

file(REAL_PATH ${SOURCE} SOURCE)
file(REAL_PATH ${BUILD} BUILD)
file(READ ${BUILD}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")

set(scratch ${BUILD}/layercheck)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(probe ${scratch}/probe.cpp)

# The compiler's words of `source`'s command, without the object, dependency
# and source file, in `words`; its working directory in `directory`.
function(commandof source)
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON dir GET "${commands}" ${i} directory)
    file(REAL_PATH ${file} file BASE_DIRECTORY ${dir})
    if(file STREQUAL "${SOURCE}/${source}")
      string(JSON command GET "${commands}" ${i} command)
      separate_arguments(all UNIX_COMMAND "${command}")
      set(kept)
      set(skip FALSE)
      foreach(w IN LISTS all)
        if(skip)
          set(skip FALSE)
        elseif(w MATCHES "^-(o|MT|MF|MQ)$")
          set(skip TRUE)
        elseif(NOT w MATCHES "^-(c|MD|MMD)$" AND NOT w STREQUAL file)
          list(APPEND kept "${w}")
        endif()
      endforeach()
      set(words "${kept}" PARENT_SCOPE)
      set(directory "${dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(words "" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 source)
  list(GET case 1 header)
  list(GET case 2 expected)
  commandof(${source})
  if(NOT words)
    message("FAIL: ${source} is not in compile_commands.json")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${words} -fsyntax-only ${probe}
                  WORKING_DIRECTORY ${directory} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(status EQUAL 0)
    set(got found)
  # gcc says "HEADER: No such file or directory", clang "'HEADER' file not found".
  elseif(error MATCHES "${header}: No such file or directory" OR error MATCHES "'${header}' file not found")
    set(got missing)
  else()
    set(got "an error other than a missing header:\n${error}")
  endif()
  if(got STREQUAL expected)
    message("ok: ${source}: \"${header}\" ${got}")
  else()
    message("FAIL: ${source}: \"${header}\" should be ${expected}, is ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${scratch})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include checks failed")
endif()
