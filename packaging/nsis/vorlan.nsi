; The Vorlan installer. makensis is given VERSION, FILE_VERSION (four
; numbers), COMPANY, COPYRIGHT, RUNNING_MUTEX, STAGE (the folder that the zip
; holds), ICON, OUTFILE and SIGN (packaging/win32/sign) by the build
; (packaging/CMakeLists.txt).
;
; For all users (Program Files, HKLM) when run by an administrator, else for
; the user alone (their own Programs folder, HKCU); /ALLUSERS and
; /CURRENTUSER choose, and so does the first page for an administrator. /S
; installs and uninstalls silently; /D=FOLDER, last on the command line and
; unquoted even with spaces, names the folder.
Unicode true
SetCompressor /SOLID lzma
; The files keep no build time, so that the same source gives the same
; installer.
SetDateSave off
; Sharp at any DPI, drawn by common controls 6 (the system's look), and
; treated as a program of each Windows from Vista on rather than as an old
; one (no virtualised files and registry, the real version).
ManifestDPIAware true
ManifestSupportedOS all
XPStyle on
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
; MultiUser's page has no texts of its own without the Modern UI.
!define MULTIUSER_INSTALLMODEPAGE_CAPTION ": Users"
!define MULTIUSER_INSTALLMODEPAGE_TEXT_TOP "Install Vorlan for all users of this computer, or only for you?"
!define MULTIUSER_INSTALLMODEPAGE_TEXT_ALLUSERS "For &all users (Program Files)"
!define MULTIUSER_INSTALLMODEPAGE_TEXT_CURRENTUSER "Only for &me"
!define MULTIUSER_PAGE_CUSTOMFUNCTION_LEAVE KeepCommandLineFolder
!include MultiUser.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "Vorlan"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey "ProductName" "Vorlan"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
; The uninstaller carries the same record: a description true of both.
VIAddVersionKey "FileDescription" "Vorlan serial port line monitor setup and removal"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The folder that /D= named, which the choice of users must not undo.
Var CommandLineFolder

; Every file of the install that the installer replaces or the uninstaller
; removes, but the uninstaller itself, which runs from the folder.
!macro ForEachInstalledFile MACRO
  !insertmacro ${MACRO} "ostrel1.exe"
  !insertmacro ${MACRO} "ostrel2.exe"
  !insertmacro ${MACRO} "Port.dll"
  !insertmacro ${MACRO} "loopback\Port.dll"
  !insertmacro ${MACRO} "README.txt"
  !insertmacro ${MACRO} "vorlan-check-port.exe"
!macroend

; Sets $0 to the first file that cannot be opened for writing by nobody
; else: a running program (or a program that loaded the Port.dll) holds it,
; whoever started it; an older program holds no mutex. A file that is not
; there yet is free.
!macro TryToOpenAlone NAME
  ${If} $0 == ""
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${NAME}", i 0x40000000, i 0, p 0, i 3, i 0, p 0) i .r1 ?e'
    Pop $2
    ${If} $1 <> -1
      System::Call 'kernel32::CloseHandle(i r1)'
    ${ElseIf} $2 <> 2 ; ERROR_FILE_NOT_FOUND
    ${AndIf} $2 <> 3 ; ERROR_PATH_NOT_FOUND
      StrCpy $0 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

; Each program holds the mutex while it runs, in any session and for any
; user; its files show one that runs from this folder even without it.
; While one runs nothing is changed: interactive, the user is asked to close
; it (Retry or Cancel); silent, the installer or uninstaller ends with status
; 2, and says why on its standard error when it has one.
!macro RefuseWhileRunning UN EXTRA_FILE
Function ${UN}RefuseWhileRunning
  ${Do}
    StrCpy $0 ""
    !insertmacro ForEachInstalledFile TryToOpenAlone
    !if "${EXTRA_FILE}" != ""
      !insertmacro TryToOpenAlone "${EXTRA_FILE}"
    !endif
    ${If} $0 != ""
      StrCpy $1 $0 "" -4
      ${If} $1 == ".exe"
        StrCpy $3 "$0 is running from $INSTDIR. Close it, then choose Retry."
      ${Else}
        StrCpy $3 "$INSTDIR\$0 is in use by a running program (ostrel1.exe or ostrel2.exe). Close it, then choose Retry."
      ${EndIf}
    ${Else}
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") i .r1 ?e'
      Pop $2
      ${If} $1 <> 0
        System::Call 'kernel32::CloseHandle(i r1)'
      ${ElseIf} $2 <> 5 ; ERROR_ACCESS_DENIED: held by an older program of another user's
        ${Break}
      ${EndIf}
      StrCpy $3 "Vorlan (ostrel1.exe or ostrel2.exe) is running, perhaps for another user. Close it, then choose Retry."
    ${EndIf}
    ${If} ${Silent}
      System::Call 'kernel32::GetStdHandle(i -12) i .r1'
      ${If} $1 <> 0
      ${AndIf} $1 <> -1
        StrCpy $3 "$3$\r$\n"
        StrLen $2 $3
        System::Call 'kernel32::WriteFile(i r1, m r3, i r2, *i 0, p 0)'
      ${EndIf}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$3" /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Quit
  ${Loop}
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning "" "uninstall.exe"
!insertmacro RefuseWhileRunning "un." ""

Function .onInit
  ; /D= is read before this: MultiUser's choice of folder must not undo it.
  StrCpy $CommandLineFolder $INSTDIR
  !insertmacro MULTIUSER_INIT
  Call KeepCommandLineFolder
FunctionEnd

Function KeepCommandLineFolder
  ${If} $CommandLineFolder != ""
    StrCpy $INSTDIR $CommandLineFolder
  ${EndIf}
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AfterUninstall=" $1
  ${IfNot} ${Errors}
    ${GetOptions} $0 "/Folders=" $2
    Call un.RemoveUninstallerAfter
    Quit
  ${EndIf}
  !insertmacro MULTIUSER_UNINIT
  Call un.RefuseWhileRunning
FunctionEnd

; The outermost folder above $INSTDIR that the install will create, in
; CreatedFolder; "" when $INSTDIR's parent is there already.
Var CreatedFolder
Function FindFolderToCreate
  StrCpy $CreatedFolder ""
  ${GetParent} "$INSTDIR" $0
  ${Do}
    ${IfThen} $0 == "" ${|} ${Break} ${|}
    ${IfThen} ${FileExists} "$0\*.*" ${|} ${Break} ${|}
    StrCpy $CreatedFolder $0
    ${GetParent} "$0" $0
  ${Loop}
FunctionEnd

Section "Vorlan"
  ; Before any file is touched, in the folder chosen on the pages.
  Call RefuseWhileRunning
  Call FindFolderToCreate
  ; A reinstall into the same folder creates none, but an earlier one may have.
  ${If} $CreatedFolder == ""
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
      ReadRegStr $CreatedFolder SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}/ostrel1.exe"
  File "${STAGE}/ostrel2.exe"
  File "${STAGE}/Port.dll"
  File "${STAGE}/README.txt"
  File "${STAGE}/vorlan-check-port.exe"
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
  ; Run in place (_?=, last and unquoted), so that the command's status is
  ; the uninstaller's: without it the uninstaller goes on from a copy of
  ; itself in the temporary folder and the command returns 0 at once.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode _?=$INSTDIR'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S _?=$INSTDIR'
  ${If} $CreatedFolder != ""
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as Add/Remove Programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes only what the installer put there: a folder that still holds
; files of the user's stays, and so do the folders above it that the user
; had.
Section "Uninstall"
  ; Not in a folder it removes, which Windows would keep while it is the
  ; current one.
  SetOutPath "$TEMP"
  ReadRegStr $CreatedFolder SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  Delete "$SMPROGRAMS\Vorlan (COM1).lnk"
  Delete "$SMPROGRAMS\Vorlan (COM2).lnk"
  Delete "$INSTDIR\loopback\Port.dll"
  RMDir "$INSTDIR\loopback"
  Delete "$INSTDIR\ostrel1.exe"
  Delete "$INSTDIR\ostrel2.exe"
  Delete "$INSTDIR\Port.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\vorlan-check-port.exe"
  ; The folders that the install created above $INSTDIR, removed while
  ; empty with it: how many, in $3.
  StrCpy $3 0
  StrLen $1 $CreatedFolder
  StrCpy $2 "$INSTDIR" $1
  ${If} $CreatedFolder != ""
  ${AndIf} $2 == $CreatedFolder
    StrCpy $0 "$INSTDIR"
    ${Do}
      ${GetParent} "$0" $0
      IntOp $3 $3 + 1
      StrLen $2 $0
    ${LoopUntil} $2 <= $1
  ${EndIf}
  ClearErrors
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    ; Run in place, it cannot delete itself: a copy of it in the temporary
    ; folder does once this one has ended, and then the folders. (That copy
    ; stays, as NSIS's own copies do, until Windows cleans the folder.)
    System::Call 'kernel32::GetCurrentProcessId() i .r0'
    GetTempFileName $1
    CopyFiles /SILENT "$EXEPATH" "$1"
    Exec '"$1" /AfterUninstall=$0 /Folders=$3 _?=$INSTDIR'
  ${Else}
    StrCpy $2 $3
    Call un.RemoveFolders
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; $INSTDIR and the $2 folders above it, each while it is empty.
Function un.RemoveFolders
  ClearErrors
  RMDir "$INSTDIR"
  StrCpy $0 "$INSTDIR"
  ${Do}
    ${IfThen} ${Errors} ${|} ${Break} ${|}
    ${IfThen} $2 <= 0 ${|} ${Break} ${|}
    ${GetParent} "$0" $0
    RMDir "$0"
    IntOp $2 $2 - 1
  ${Loop}
FunctionEnd

; Once the uninstaller of process $1 has ended, its file and the $2 folders.
Function un.RemoveUninstallerAfter
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) i .r0'
  ${If} $0 <> 0
    System::Call 'kernel32::WaitForSingleObject(i r0, i -1)'
    System::Call 'kernel32::CloseHandle(i r0)'
  ${EndIf}
  ; Windows may let go of the file a moment after the process has ended.
  StrCpy $3 50
  ${Do}
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${Errors}
    ${OrIf} $3 <= 0
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $3 $3 - 1
  ${Loop}
  SetOutPath "$TEMP"
  Call un.RemoveFolders
  Delete /REBOOTOK "$EXEPATH"
FunctionEnd
