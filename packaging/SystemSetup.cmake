# Run by `cmake --install` after the files are in place: gives the live system
# what the package's maintainer scripts give it. Staged installs (DESTDIR, as a
# packaging tool or a test does them) and installs by a normal user leave the
# system alone.
#
# Expects ZETRIN_INSTALL_DIR, ZETRIN_GROUP, ZETRIN_SETTINGS_TEMPLATE and
# ZETRIN_POLKIT_RULE to be set by the caller; ZETRIN_POLKIT_ADMIN_DIR is the
# administrator's polkit folder, /etc/polkit-1/rules.d unless set.

cmake_policy(VERSION 3.21)

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "zetrin: staged install into $ENV{DESTDIR}: no group, folder or polkit set-up")
  return()
endif()
if(CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  return()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(WARNING "zetrin: not installing as root, so the group \"${ZETRIN_GROUP}\", the "
    "mode of ${ZETRIN_INSTALL_DIR} and the first settings file were not set up. "
    "Run the install again as root.")
  return()
endif()

function(zetrin_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "zetrin: '${line}' failed (${rc})")
  endif()
endfunction()

execute_process(COMMAND getent group ${ZETRIN_GROUP} OUTPUT_QUIET RESULT_VARIABLE has_group)
if(NOT has_group EQUAL 0)
  message(STATUS "zetrin: creating the system group ${ZETRIN_GROUP}")
  zetrin_run(groupadd --system ${ZETRIN_GROUP})
endif()

zetrin_run(chown root:${ZETRIN_GROUP} ${ZETRIN_INSTALL_DIR})
zetrin_run(chmod 2775 ${ZETRIN_INSTALL_DIR})

set(settings "${ZETRIN_INSTALL_DIR}/Zetrin設定.ini")
if(NOT EXISTS "${settings}" AND NOT IS_SYMLINK "${settings}")
  message(STATUS "zetrin: putting the first settings file in place: ${settings}")
  file(COPY_FILE "${ZETRIN_SETTINGS_TEMPLATE}" "${settings}")
  zetrin_run(chown root:${ZETRIN_GROUP} ${settings})
  zetrin_run(chmod 0664 ${settings})
else()
  message(STATUS "zetrin: keeping the settings file that is there: ${settings}")
endif()

# polkitd reads rules from these two folders only; a rule installed under another
# prefix (/usr/local by default) is copied to the administrator's folder.
if(NOT DEFINED ZETRIN_POLKIT_ADMIN_DIR)
  set(ZETRIN_POLKIT_ADMIN_DIR /etc/polkit-1/rules.d)
endif()
get_filename_component(rule_dir "${ZETRIN_POLKIT_RULE}" DIRECTORY)
if(NOT rule_dir STREQUAL "/usr/share/polkit-1/rules.d" AND NOT rule_dir STREQUAL "${ZETRIN_POLKIT_ADMIN_DIR}")
  message(STATUS "zetrin: copying the polkit rule to ${ZETRIN_POLKIT_ADMIN_DIR}")
  file(MAKE_DIRECTORY "${ZETRIN_POLKIT_ADMIN_DIR}")
  get_filename_component(rule_name "${ZETRIN_POLKIT_RULE}" NAME)
  file(COPY_FILE "${ZETRIN_POLKIT_RULE}" "${ZETRIN_POLKIT_ADMIN_DIR}/${rule_name}")
endif()

message(STATUS "zetrin: add each user who runs the programs to the group: adduser USER ${ZETRIN_GROUP}")
