# What the desktop shows of the program outside its window, read from `desktop` in
# config/app.json: the generic name, the search keywords and the software centre's description in
# English, and under `translations` the same with the name and summary for each language (a
# desktop entry locale such as "fa" or "pt_BR"). Included by cmake/Identity.cmake, which has read
# the file into `fomel_app_json`, so that a script-mode run checks these texts too. Sets, for the
# templates in packaging/:
#   FOMEL_GENERIC_NAME, FOMEL_KEYWORDS     the desktop entry's English GenericName and Keywords
#   FOMEL_DESKTOP_<KEY>_TRANSLATIONS       KEY[ll]=… lines, one per language, for NAME,
#                                          GENERIC_NAME, COMMENT and KEYWORDS
#   FOMEL_METAINFO_<TAG>_TRANSLATIONS      <tag xml:lang="ll">…</tag> lines for NAME and SUMMARY
#   FOMEL_METAINFO_DESCRIPTION             the description's paragraphs, each English one
#                                          followed by its translations
# The texts are plain: no control character, no backslash (the desktop entry's escape), and no
# ";" in a keyword (the list separator). The metainfo gets them with &, < and > escaped.

# fomel_desktop_text(<out> <what> <json path>...): the string at the path, checked as above.
macro(fomel_desktop_text out what)
  string(JSON ${out} ERROR_VARIABLE error GET "${fomel_app_json}" ${ARGN})
  if(error OR "${${out}}" STREQUAL "")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what} is missing or empty (${error})")
  endif()
  string(JSON text_type TYPE "${fomel_app_json}" ${ARGN})
  if(NOT text_type STREQUAL "STRING")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what} must be a text")
  endif()
  if("${${out}}" MATCHES "[${fomel_control_first}-${fomel_control_last}${fomel_control_del}\\\\]")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what} may hold no control character or backslash")
  endif()
endmacro()

# fomel_desktop_count(<out> <what> <json path>...): the length of the non-empty array at the path.
macro(fomel_desktop_count out what)
  string(JSON list_type ERROR_VARIABLE error TYPE "${fomel_app_json}" ${ARGN})
  if(error OR NOT list_type STREQUAL "ARRAY")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what} must be a list of texts (${error})")
  endif()
  string(JSON ${out} LENGTH "${fomel_app_json}" ${ARGN})
  if(${out} EQUAL 0)
    message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what} must be a list of texts, not an empty one")
  endif()
endmacro()

# fomel_desktop_keywords(<out> <what> <json path>...): the keywords at the path as the desktop
# entry's list, each followed by ";".
macro(fomel_desktop_keywords out what)
  fomel_desktop_count(kw_count "${what}" ${ARGN})
  set(${out} "")
  math(EXPR kw_last "${kw_count} - 1")
  foreach(k RANGE ${kw_last})
    fomel_desktop_text(kw_item "${what}[${k}]" ${ARGN} ${k})
    string(FIND "${kw_item}" ";" kw_semicolon)
    if(NOT kw_semicolon EQUAL -1)
      message(FATAL_ERROR "${FOMEL_APP_JSON}: ${what}[${k}] may not contain \";\", the list separator")
    endif()
    string(APPEND ${out} "${kw_item};")
  endforeach()
endmacro()

function(fomel_xml_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(fomel_read_desktop_texts)
  string(ASCII 1 fomel_control_first)
  string(ASCII 31 fomel_control_last)
  string(ASCII 127 fomel_control_del)

  fomel_desktop_text(FOMEL_GENERIC_NAME "desktop.generic_name" desktop generic_name)
  fomel_desktop_keywords(FOMEL_KEYWORDS "desktop.keywords" desktop keywords)
  fomel_desktop_count(paragraphs "desktop.description" desktop description)

  string(JSON type ERROR_VARIABLE error TYPE "${fomel_app_json}" desktop translations)
  if(error OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: desktop.translations must be an object of languages (${error})")
  endif()
  # The texts go into strings, not CMake lists: a keyword list or a paragraph holds ";".
  foreach(var DESKTOP_NAME DESKTOP_GENERIC_NAME DESKTOP_COMMENT DESKTOP_KEYWORDS METAINFO_NAME
              METAINFO_SUMMARY)
    set(FOMEL_${var}_TRANSLATIONS "")
  endforeach()
  set(fomel_languages "")
  string(JSON count LENGTH "${fomel_app_json}" desktop translations)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON lang MEMBER "${fomel_app_json}" desktop translations ${i})
      # The desktop entry's locale form, which AppStream's xml:lang takes as well.
      if(NOT lang MATCHES "^[a-z][a-z][a-z]?(_[A-Z][A-Z])?(@[a-z]+)?$")
        message(FATAL_ERROR "${FOMEL_APP_JSON}: desktop.translations: `${lang}` is not a language such as fa or pt_BR")
      endif()
      set(at desktop translations ${lang})
      set(where "desktop.translations.${lang}")
      fomel_desktop_text(name "${where}.name" ${at} name)
      fomel_desktop_text(generic_name "${where}.generic_name" ${at} generic_name)
      fomel_desktop_text(summary "${where}.summary" ${at} summary)
      fomel_desktop_keywords(keywords "${where}.keywords" ${at} keywords)
      fomel_desktop_count(translated "${where}.description" ${at} description)
      if(NOT translated EQUAL paragraphs)
        message(FATAL_ERROR "${FOMEL_APP_JSON}: ${where}.description has ${translated} paragraphs, desktop.description ${paragraphs}")
      endif()
      list(APPEND fomel_languages ${lang})
      string(APPEND FOMEL_DESKTOP_NAME_TRANSLATIONS "\nName[${lang}]=${name}")
      string(APPEND FOMEL_DESKTOP_GENERIC_NAME_TRANSLATIONS "\nGenericName[${lang}]=${generic_name}")
      string(APPEND FOMEL_DESKTOP_COMMENT_TRANSLATIONS "\nComment[${lang}]=${summary}")
      string(APPEND FOMEL_DESKTOP_KEYWORDS_TRANSLATIONS "\nKeywords[${lang}]=${keywords}")
      fomel_xml_text(name "${name}")
      fomel_xml_text(summary "${summary}")
      string(APPEND FOMEL_METAINFO_NAME_TRANSLATIONS "\n  <name xml:lang=\"${lang}\">${name}</name>")
      string(APPEND FOMEL_METAINFO_SUMMARY_TRANSLATIONS
             "\n  <summary xml:lang=\"${lang}\">${summary}</summary>")
    endforeach()
  endif()

  # Each English paragraph followed by its translations, as AppStream's own tools write them.
  set(FOMEL_METAINFO_DESCRIPTION "")
  math(EXPR last "${paragraphs} - 1")
  foreach(p RANGE ${last})
    fomel_desktop_text(text "desktop.description[${p}]" desktop description ${p})
    fomel_xml_text(text "${text}")
    string(APPEND FOMEL_METAINFO_DESCRIPTION "\n    <p>${text}</p>")
    foreach(lang IN LISTS fomel_languages)
      fomel_desktop_text(text "desktop.translations.${lang}.description[${p}]"
                         desktop translations ${lang} description ${p})
      fomel_xml_text(text "${text}")
      string(APPEND FOMEL_METAINFO_DESCRIPTION "\n    <p xml:lang=\"${lang}\">${text}</p>")
    endforeach()
  endforeach()

  # Each placeholder stands on a line of its own in the templates.
  foreach(var DESKTOP_NAME_TRANSLATIONS DESKTOP_GENERIC_NAME_TRANSLATIONS DESKTOP_COMMENT_TRANSLATIONS
              DESKTOP_KEYWORDS_TRANSLATIONS METAINFO_NAME_TRANSLATIONS METAINFO_SUMMARY_TRANSLATIONS
              METAINFO_DESCRIPTION)
    string(REGEX REPLACE "^\n" "" FOMEL_${var} "${FOMEL_${var}}")
  endforeach()
  foreach(var GENERIC_NAME KEYWORDS DESKTOP_NAME_TRANSLATIONS DESKTOP_GENERIC_NAME_TRANSLATIONS
              DESKTOP_COMMENT_TRANSLATIONS DESKTOP_KEYWORDS_TRANSLATIONS METAINFO_NAME_TRANSLATIONS
              METAINFO_SUMMARY_TRANSLATIONS METAINFO_DESCRIPTION)
    set(FOMEL_${var} "${FOMEL_${var}}" PARENT_SCOPE)
  endforeach()
endfunction()
fomel_read_desktop_texts()
