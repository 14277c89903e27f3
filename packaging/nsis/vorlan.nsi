; The Vorlan installer. makensis is given VERSION, FILE_VERSION (four
; numbers), COMPANY, COPYRIGHT, RUNNING_MUTEX, STAGE (the folder that the zip
; holds), ICON, OUTFILE and SIGN (packaging/win32/sign) by the build
; (packaging/CMakeLists.txt).
;
; For all users (Program Files, HKLM) when run by an administrator, else for
; the user alone (their own Programs folder, HKCU); /ALLUSERS and
; /CURRENTUSER choose. /S installs and uninstalls silently; /D=FOLDER, last
; on the command line and unquoted even with spaces, names the folder.
Unicode true
SetCompressor /SOLID lzma
; The files keep no build time, so that the same source gives the same
; installer.
SetDateSave off
; Sharp at any DPI.
ManifestDPIAware true
; A file that cannot be written ends the install (Retry or Cancel; silent:
; Cancel) rather than being skipped.
AllowSkipFiles off
; The uninstaller and the installer signed as they are written, when a
; certificate is given (the script changes nothing otherwise).
!uninstfinalize '"${SIGN}" "%1"'
!finalize '"${SIGN}" "%1"'

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlan"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Vorlan"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include LogicLib.nsh

Name "Vorlan"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey "ProductName" "Vorlan"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vorlan serial port line monitor setup"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Each program holds the mutex while it runs, in any session. A running one
; keeps its files from being replaced or removed: interactive, the user is
; asked to close it; silent, the installer or uninstaller ends with status 2
; before it has changed anything.
!macro RefuseWhileRunning
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 <> 5 ; ERROR_ACCESS_DENIED: held in another user's session
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Vorlan (ostrel1.exe or ostrel2.exe) is running. Close it, then choose Retry." \
      /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Quit
  ${Loop}
!macroend

Function .onInit
  ; /D= is read before this: MultiUser's choice of folder must not undo it.
  StrCpy $2 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $2 != ""
    StrCpy $INSTDIR $2
  ${EndIf}
  !insertmacro RefuseWhileRunning
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Vorlan"
  SetOutPath "$INSTDIR"
  File "${STAGE}/ostrel1.exe"
  File "${STAGE}/ostrel2.exe"
  File "${STAGE}/Port.dll"
  File "${STAGE}/README.txt"
  SetOutPath "$INSTDIR\loopback"
  File "${STAGE}/loopback/Port.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Vorlan (COM1).lnk" "$INSTDIR\ostrel1.exe"
  CreateShortcut "$SMPROGRAMS\Vorlan (COM2).lnk" "$INSTDIR\ostrel2.exe"

  ; HKLM for all users, HKCU for one (MultiUser's SetShellVarContext).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Vorlan"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ostrel1.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as Add/Remove Programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes only what the installer put there: a folder that still holds
; files of the user's stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\Vorlan (COM1).lnk"
  Delete "$SMPROGRAMS\Vorlan (COM2).lnk"
  Delete "$INSTDIR\loopback\Port.dll"
  RMDir "$INSTDIR\loopback"
  Delete "$INSTDIR\ostrel1.exe"
  Delete "$INSTDIR\ostrel2.exe"
  Delete "$INSTDIR\Port.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
