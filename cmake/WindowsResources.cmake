# Icon, manifest and version information for a Windows program, all from the
# project's version (project(Pelmora VERSION ...)):
#   pelmora_windows_resources(target "File description" [WINDOW])
# WINDOW adds what a program with a window needs: Common Controls 6 (visual
# styles) and per-monitor DPI awareness (version 2, then 1 on older builds).
set(PELMORA_PRODUCT "Ostrel Pelmora")
set(PELMORA_COMPANY "Ostrel")
set(PELMORA_COPYRIGHT "Copyright (C) 2027 the Pelmora developers")

function(pelmora_windows_resources target description)
  cmake_parse_arguments(arg "WINDOW" "" "" ${ARGN})
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  set(RC_PRODUCT "${PELMORA_PRODUCT}")
  set(RC_COMPANY "${PELMORA_COMPANY}")
  set(RC_COPYRIGHT "${PELMORA_COPYRIGHT}")
  set(RC_ICON ${PROJECT_SOURCE_DIR}/resources/windows/pelmora.ico)
  # A version of fewer parts is padded with zeros, as Windows shows four.
  foreach(part MAJOR MINOR PATCH)
    set(RC_VERSION_${part} ${PROJECT_VERSION_${part}})
    if(RC_VERSION_${part} STREQUAL "")
      set(RC_VERSION_${part} 0)
    endif()
  endforeach()
  if(arg_WINDOW)
    set(RC_ASSEMBLY "${PELMORA_COMPANY}.Pelmora")
    set(RC_MANIFEST_DEPENDENCY [=[
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="amd64" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
]=])
    set(RC_MANIFEST_DPI [=[
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
]=])
  else()
    set(RC_ASSEMBLY "${PELMORA_COMPANY}.Pelmora.Check")
    set(RC_MANIFEST_DEPENDENCY "")
    set(RC_MANIFEST_DPI "")
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.manifest.in ${RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # The compiler reads these two itself; a change to either rebuilds.
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${RC_MANIFEST};${RC_ICON}")
endfunction()
