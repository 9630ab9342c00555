; The Windows set-up of the program, made with NSIS by scripts/package-windows
; from the folder `cmake --install` makes. It installs for the current user
; only, without administrator rights: the folder, a Start-menu shortcut, the
; entry in the user's list of installed programs and the uninstaller.
;
;   makensis -DSETUP=<include> resources/brovanta-setup.nsi
; The include, written by scripts/package-windows, says what to pack:
;   VERSION         the program's version, four numbers (CMake's project())
;   COPYRIGHT       the copyright line of the program's licence
;   LICENCE         the program's licence, shown on the licence page
;   ICON            the program's icon
;   ESTIMATED_SIZE  the size of the installed files in KiB
;   OUTFILE         the set-up file to write
; and, made from the list of the folder's files, the macros INSTALL_FILES
; (File for each file), DELETE_FILES (Delete for each) and REMOVE_FOLDERS
; (RMDir for each sub-folder, deepest first).
!include "${SETUP}"

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written stops the set-up: no half-replaced folder.
AllowSkipFiles off

!define PRODUCT "Brovanta Site Monitor"
!define PUBLISHER "Brovanta"
; The named mutex the program holds while it runs.
!define PROGRAM_MUTEX "Brovanta"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "Uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; In the entry: the highest folder above the installation that the set-up
; made (such as $LOCALAPPDATA\Programs on a new profile).
!define PARENT_MADE "CreatedParentFolder"

Name "${PRODUCT}"
Caption "${PRODUCT} Setup"
UninstallCaption "${PRODUCT} Uninstall"
OutFile "${OUTFILE}"
; The user's own programs folder (Windows' FOLDERID_UserProgramFiles); an
; earlier installation's folder when there is one.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Brovanta.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Waits until the program no longer runs: asks the user to end it, Retry or
; Cancel. Leaves "running" in $0 when the user cancels, and at once in a
; silent run, where nobody could answer.
!macro DEFINE_PROGRAM_CHECK prefix action
  Function ${prefix}WaitUntilProgramEnded
    retry:
      ; SYNCHRONIZE: enough to learn that the mutex exists.
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${PROGRAM_MUTEX}") p .r0'
      ${If} $0 P= 0
        StrCpy $0 ""
        Return
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running.$\r$\n$\r$\nEnd it first (Exit in the menu of its icon in the notification area), then choose Retry to ${action} it." \
        /SD IDCANCEL IDRETRY retry
      StrCpy $0 "running"
  FunctionEnd
!macroend
; Removes the folders above FOLDER up to HIGHEST (the entry's PARENT_MADE),
; each only when empty.
!macro REMOVE_PARENTS_MADE folder highest
  ${If} "${highest}" != ""
    StrCpy $4 "${folder}"
    ${Do}
      ${GetParent} "$4" $4
      ${If} $4 == ""
        ${ExitDo}
      ${EndIf}
      RMDir "$4"
    ${LoopUntil} $4 == "${highest}"
  ${EndIf}
!macroend

!insertmacro DEFINE_PROGRAM_CHECK "" "install"
!insertmacro DEFINE_PROGRAM_CHECK "un." "remove"

Function .onInit
  SetShellVarContext current
  Call WaitUntilProgramEnded
  ${If} $0 == "running"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "-Install"
  ; Checked again: the program may have been started while the pages showed.
  Call WaitUntilProgramEnded
  ${If} $0 == "running"
    SetErrorLevel 2
    Abort "${PRODUCT} is running: nothing was installed."
  ${EndIf}

  ; An earlier installation goes first, by its own uninstaller, so that no
  ; file of the old version stays beside the new one.
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIf} ${FileExists} "$1\${UNINSTALLER}"
    DetailPrint "Removing the installed version from $1"
    ReadRegStr $5 HKCU "${UNINSTALL_KEY}" "${PARENT_MADE}"
    ; _?= runs it in place and waits for it; it cannot delete itself then,
    ; nor its folder and the folders made above it.
    ClearErrors
    ExecWait '"$1\${UNINSTALLER}" /S _?=$1' $2
    ${If} ${Errors}
    ${OrIf} $2 != 0
      SetErrorLevel 2
      Abort "The installed version in $1 could not be removed (exit code $2): nothing was installed."
    ${EndIf}
    Delete "$1\${UNINSTALLER}"
    RMDir "$1"
    !insertmacro REMOVE_PARENTS_MADE "$1" "$5"
  ${EndIf}

  ; The folders above $INSTDIR that are not there yet come with it; the
  ; uninstaller removes them again when it leaves them empty.
  StrCpy $3 ""
  StrCpy $4 "$INSTDIR"
  ${Do}
    ${GetParent} "$4" $4
    ${If} $4 == ""
    ${OrIf} ${FileExists} "$4\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $3 "$4"
  ${Loop}

  !insertmacro INSTALL_FILES

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Started from the shortcut, the program's current folder is its own.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Brovanta.exe" "" "$INSTDIR\Brovanta.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Brovanta.exe,0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $3 != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "${PARENT_MADE}" "$3"
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  Call un.WaitUntilProgramEnded
  ${If} $0 == "running"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Removes exactly what the set-up installed, never the folder's other
; contents: a folder the user chose may hold files of their own. The settings
; (HKCU\Software\Brovanta) stay.
Section "Uninstall"
  Call un.WaitUntilProgramEnded
  ${If} $0 == "running"
    SetErrorLevel 2
    Abort "${PRODUCT} is running: nothing was removed."
  ${EndIf}

  ClearErrors
  !insertmacro DELETE_FILES
  ${If} ${Errors}
    ; The uninstaller and the entry stay, so that it can be run again.
    SetErrorLevel 2
    MessageBox MB_OK|MB_ICONEXCLAMATION "Some files in $INSTDIR could not be removed. Close what uses them and uninstall again." /SD IDOK
    Abort "Some files could not be removed."
  ${EndIf}

  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only emptied folders go.
  !insertmacro REMOVE_FOLDERS
  RMDir "$INSTDIR"
  ReadRegStr $3 HKCU "${UNINSTALL_KEY}" "${PARENT_MADE}"
  !insertmacro REMOVE_PARENTS_MADE "$INSTDIR" "$3"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
