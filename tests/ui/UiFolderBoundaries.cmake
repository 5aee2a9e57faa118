# Fails when a folder of src/ui includes another ui folder, the application
# shell (src/app) or the services, outside the edges allowed below. Shared
# look and helpers belong in ui/common; a view reaches the rest of the
# program through the state and the core.
#   cmake -DSOURCE_DIR=<repository root> -P UiFolderBoundaries.cmake
cmake_minimum_required(VERSION 3.25)

# Edges that stay, each for a reason; none of them closes a circle.
set(allowed
  # The workspace puts the window together from the other folders' views.
  "workspace -> brand" "workspace -> editor" "workspace -> preview" "workspace -> sidebar" "workspace -> tabs"
  # Views that show a page do so in the preview's web view.
  "editor -> preview" "tabs -> preview"
  # The assistant's page script quotes its values as the preview's scripts do.
  "assistant -> preview"
  # The brand's logo effect and the launch ripple are driven by the animation clock.
  "brand -> animation" "launch -> animation"
  # The launch animation paints in the brand's colour.
  "launch -> brand")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src/ui ${SOURCE_DIR}/src/ui/*.h ${SOURCE_DIR}/src/ui/*.cpp)
set(violations)
set(used)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  file(STRINGS ${SOURCE_DIR}/src/ui/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(ui/[^/\"]+|app|services)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(header MATCHES "^ui/([^/]+)/")
      set(target ${CMAKE_MATCH_1})
    else()
      string(REGEX MATCH "^[^/]+" target "${header}")
    endif()
    if(target STREQUAL folder OR target STREQUAL "common")
      continue()
    endif()
    if(NOT folder STREQUAL "common" AND "${folder} -> ${target}" IN_LIST allowed)
      list(APPEND used "${folder} -> ${target}")
      continue()
    endif()
    list(APPEND violations "src/ui/${file}: ${header}")
  endforeach()
endforeach()
# An allowed edge nobody uses any more leaves the list, so it stays the truth.
foreach(edge IN LISTS allowed)
  if(NOT edge IN_LIST used)
    list(APPEND violations "allowed but unused: ${edge}")
  endif()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "ui folders include each other outside the allowed edges:\n  ${text}")
endif()
