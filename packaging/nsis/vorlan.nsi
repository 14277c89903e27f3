; The Vorlan installer. makensis is given VERSION, FILE_VERSION (four
; numbers), COMPANY, COPYRIGHT, STAGE (the folder that the zip holds), ICON,
; OUTFILE and SIGN (packaging/win32/sign) by the build
; (packaging/CMakeLists.txt). /S installs and uninstalls silently.
Unicode true
SetCompressor /SOLID lzma
; The files keep no build time, so that the same source gives the same
; installer.
SetDateSave off
; The uninstaller and the installer signed as they are written, when a
; certificate is given (the script changes nothing otherwise).
!uninstfinalize '"${SIGN}" "%1"'
!finalize '"${SIGN}" "%1"'
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlan"

Name "Vorlan"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES32\Vorlan"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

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

; Shortcuts for every user, as the programs are installed for every user.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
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

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vorlan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vorlan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ostrel1.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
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
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
