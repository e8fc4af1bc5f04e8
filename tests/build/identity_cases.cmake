# Runs cmake/Identity.cmake on config/app.json and on copies of it with one identity value spoilt:
# the real file must pass, each spoilt copy must stop the configure step with the message that
# names the value. Called as: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -P identity_cases.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE_DIR}/config/app.json" good)
file(MAKE_DIRECTORY "${WORK_DIR}")
# name | JSON path to change | new JSON value ("" removes the key) | expected error text
set(cases
    "config/app.json|||"
    "no title|identity title||identity.title is missing or empty"
    "empty program|identity program|\"\"|identity.program is missing or empty"
    "two-part version|identity version|\"1.0\"|identity.version must be major.minor.patch"
    "leading zero|identity version|\"1.02.0\"|identity.version must be major.minor.patch"
    "upper-case program|identity program|\"Fomel-wealth\"|identity.program must be a lower-case Debian package name"
    "identifier without dots|identity identifier|\"wealth\"|identity.identifier must be a reverse-DNS name"
    "identifier with a dash|identity identifier|\"io.fomel.desktop-wealth\"|identity.identifier must be a reverse-DNS name"
    "raw-string end in the title|identity title|\"a)fomel\\\"b\"|the identity may not contain the text"
    "no summary|package description||package.description is missing or empty"
    "no generic name|desktop generic_name||desktop.generic_name is missing or empty"
    "keyword with the list separator|desktop keywords 1|\"wealth\\u003bmoney\"|desktop.keywords[1] may not contain"
    "no keywords|desktop keywords|[]|desktop.keywords must be a list of texts, not an empty one"
    "keywords as one text|desktop keywords|\"Fomel\"|desktop.keywords must be a list of texts"
    "number as a name|desktop translations fa name|7|desktop.translations.fa.name must be a text"
    "line break in a summary|desktop translations fa summary|\"a\\nb\"|desktop.translations.fa.summary may hold no control character or backslash"
    "backslash in a name|desktop translations fa name|\"a\\\\sb\"|desktop.translations.fa.name may hold no control character or backslash"
    "translation without a name|desktop translations fa name||desktop.translations.fa.name is missing or empty"
    "language that is no locale|desktop translations fa-IR|{}|`fa-IR` is not a language"
    "a paragraph left untranslated|desktop translations fa description|[\"x\", \"y\"]|desktop.translations.fa.description has 2 paragraphs, desktop.description 1"
    "no translations|desktop translations|{}|")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 value)
  list(GET fields 3 expected)
  set(json "${good}")
  if(NOT path STREQUAL "")
    string(REPLACE " " ";" path "${path}")
    if(value STREQUAL "")
      string(JSON json REMOVE "${json}" ${path})
    else()
      string(JSON json SET "${json}" ${path} "${value}")
    endif()
  endif()
  string(MAKE_C_IDENTIFIER "${name}" file)
  file(WRITE "${WORK_DIR}/${file}.json" "${json}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DFOMEL_APP_JSON=${WORK_DIR}/${file}.json"
                          -P "${SOURCE_DIR}/cmake/Identity.cmake"
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: refused: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${err}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: status ${status}, wanted the error `${expected}`, got: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "identity: every case as expected")
endif()
