; Orvane's Windows installer (NSIS 3, Unicode). scripts/windows/package.sh builds it on Linux:
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with orvane.exe ...> -DICON=<orvane.ico>
;            -DOUTFILE=<setup.exe> orvane.nsi
;
; For all users (C:\Program Files\Orvane, HKLM; asks for elevation) or, without administrator
; rights, for the current user only (%LOCALAPPDATA%\Programs\Orvane, HKCU): the install-mode page
; offers both; /AllUsers or /CurrentUser choose on the command line, and /S installs silently.
; Registers the uninstaller in Add/Remove Programs, a Start-menu entry, and Orvane under "Open with"
; for the ten picture types it reads, without taking over any type's default program.
; Uninstalling removes every key and value it wrote, and the keys it had to create on the way that
; nothing else has filled since; keys that were there before it ran stay.

; A 64-bit installer for a 64-bit program: it runs where the program runs (and under a Wine
; without 32-bit support), and sees the native registry and Program Files.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef STAGE
  !error "STAGE (the folder holding the files to install) is not defined"
!endif
!ifndef ICON
  !error "ICON (the program's .ico) is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "orvane-${VERSION}-setup.exe"
!endif

!define APP_NAME "Orvane"
!define APP_EXE "orvane.exe"
!define HELPER_EXE "orvane-svg-render.exe"
!define PROG_ID "Orvane.Picture"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
!define APP_KEY "Software\Orvane"
!define CAPABILITIES_KEY "Software\Orvane\Capabilities"
; Value names: the keys the installer created (were absent when it first ran), for the uninstaller.
!define CREATED_KEYS_KEY "Software\Orvane\CreatedKeys"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${APP_NAME}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP_NAME}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The extensions the viewer reads (its list of supported picture types).
!macro FOR_EACH_EXTENSION MACRO
  !insertmacro ${MACRO} "jpg"
  !insertmacro ${MACRO} "jpeg"
  !insertmacro ${MACRO} "png"
  !insertmacro ${MACRO} "gif"
  !insertmacro ${MACRO} "bmp"
  !insertmacro ${MACRO} "tif"
  !insertmacro ${MACRO} "tiff"
  !insertmacro ${MACRO} "webp"
  !insertmacro ${MACRO} "ico"
  !insertmacro ${MACRO} "svg"
!macroend

; "Open with" only: an OpenWithProgids entry beside whatever program the type already has, the
; type in the application's SupportedTypes, and the Default Programs capability the user may pick.
!macro REGISTER_EXTENSION EXT
  WriteRegNone SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROG_ID}"
  WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\SupportedTypes" ".${EXT}" ""
  WriteRegStr SHCTX "${CAPABILITIES_KEY}\FileAssociations" ".${EXT}" "${PROG_ID}"
!macroend

!macro UNREGISTER_EXTENSION EXT
  DeleteRegValue SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROG_ID}"
!macroend

; Records KEY as created by this installer when it does not exist yet. A key recorded by an
; earlier install of this program stays recorded, so installing again over it changes nothing.
!macro NOTE_IF_ABSENT KEY
  ClearErrors
  EnumRegKey $R9 SHCTX "${KEY}" 0
  ${If} ${Errors}
    WriteRegStr SHCTX "${CREATED_KEYS_KEY}" "${KEY}" ""
  ${EndIf}
!macroend

; The shared keys the installer writes into or below, each before its parent.
!macro NOTE_EXTENSION_KEYS EXT
  !insertmacro NOTE_IF_ABSENT "Software\Classes\.${EXT}\OpenWithProgids"
  !insertmacro NOTE_IF_ABSENT "Software\Classes\.${EXT}"
!macroend
!macro NOTE_ABSENT_KEYS
  !insertmacro FOR_EACH_EXTENSION NOTE_EXTENSION_KEYS
  !insertmacro NOTE_IF_ABSENT "Software\Classes\Applications"
  !insertmacro NOTE_IF_ABSENT "Software\RegisteredApplications"
  !insertmacro NOTE_IF_ABSENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  !insertmacro NOTE_IF_ABSENT "Software\Microsoft\Windows\CurrentVersion"
  !insertmacro NOTE_IF_ABSENT "Software\Microsoft\Windows"
  !insertmacro NOTE_IF_ABSENT "Software\Microsoft"
  !insertmacro NOTE_IF_ABSENT "Software\Classes"
!macroend

; Deletes each recorded key that holds neither values nor subkeys now (DeleteRegKey /ifempty),
; children before parents: a pass that deletes nothing ends it. $R0 counts the deletions of a
; pass, $R1 walks the value names, $R2 is the name.
Function un.DeleteCreatedKeys
  ${Do}
    StrCpy $R0 0
    StrCpy $R1 0
    ${Do}
      ClearErrors
      EnumRegValue $R2 SHCTX "${CREATED_KEYS_KEY}" $R1
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${IfThen} $R2 == "" ${|} ${ExitDo} ${|}
      IntOp $R1 $R1 + 1
      ClearErrors
      EnumRegKey $R3 SHCTX $R2 0
      ${IfThen} ${Errors} ${|} ${Continue} ${|}
      DeleteRegKey /ifempty SHCTX $R2
      ClearErrors
      EnumRegKey $R3 SHCTX $R2 0
      ${If} ${Errors}
        IntOp $R0 $R0 + 1
      ${EndIf}
    ${Loop}
  ${LoopUntil} $R0 = 0
FunctionEnd

; Started without _?= (a double-click on uninstall.exe), NSIS runs the uninstaller from a copy in
; %TEMP%\~nsuN.tmp and asks Windows to delete that copy and its folder at the next start: two
; pairs in PendingFileRenameOperations (REG_MULTI_SZ: source and destination strings in turn, an
; empty destination meaning delete, one more NUL at the end). The helper below deletes both once
; the uninstaller has ended, so those two requests are taken out again; the others stay as they
; were, and the value goes when nothing else is left in it. Where the uninstaller may not write
; there (no administrator rights), NSIS could not either, and nothing is done.
; $1 key, $2 type, $3 size, $4 the value, $5 what is kept, $6 bytes read, $7 read offset,
; $8 write offset, $9 pairs kept, $R0-$R9 one pair.
Var RemovedPairs
Function un.ForgetRestartDeletes
  ${IfThen} "$EXEDIR" == "$INSTDIR" ${|} Return ${|}
  ; KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY
  System::Call 'advapi32::RegOpenKeyExW(p 0x80000002, w "System\CurrentControlSet\Control\Session Manager", i 0, i 0x103, *p .r1) i .r0'
  ${IfThen} $0 <> 0 ${|} Return ${|}
  System::Call 'advapi32::RegQueryValueExW(p r1, w "PendingFileRenameOperations", p 0, *i .r2, p 0, *i 0 r3) i .r0'
  ${If} $0 = 0
  ${AndIf} $2 = 7
  ${AndIf} $3 > 0
    ; System::Alloc's memory comes zeroed: what is kept ends in NULs without writing them.
    IntOp $3 $3 + 4
    System::Alloc $3
    Pop $4
    System::Alloc $3
    Pop $5
    System::Call 'advapi32::RegQueryValueExW(p r1, w "PendingFileRenameOperations", p 0, *i .r2, p r4, *i r3 r6) i .r0'
    ${If} $0 = 0
      StrCpy $7 0
      StrCpy $8 0
      StrCpy $9 0
      StrCpy $RemovedPairs 0
      ${Do}
        IntOp $R0 $7 + 2
        ${IfThen} $R0 > $6 ${|} ${ExitDo} ${|}
        IntPtrOp $R1 $4 + $7
        System::Call 'kernel32::lstrlenW(p R1) i .R2'
        ${IfThen} $R2 = 0 ${|} ${ExitDo} ${|}
        IntOp $R3 $R2 + 1
        IntOp $R3 $R3 * 2
        IntOp $R4 $7 + $R3
        IntPtrOp $R5 $4 + $R4
        System::Call 'kernel32::lstrlenW(p R5) i .R6'
        IntOp $R6 $R6 + 1
        IntOp $R6 $R6 * 2
        IntOp $R7 $R3 + $R6
        System::Call '*$R1(&w${NSIS_MAX_STRLEN} .R8)'
        ${If} $R8 == "\??\$EXEDIR"
        ${OrIf} $R8 == "\??\$EXEDIR\$EXEFILE"
          IntOp $RemovedPairs $RemovedPairs + 1
        ${Else}
          IntPtrOp $R9 $5 + $8
          System::Call 'kernel32::RtlMoveMemory(p R9, p R1, i R7)'
          IntOp $8 $8 + $R7
          IntOp $9 $9 + 1
        ${EndIf}
        IntOp $7 $7 + $R7
      ${Loop}
      ${If} $RemovedPairs > 0
        ${If} $9 = 0
          System::Call 'advapi32::RegDeleteValueW(p r1, w "PendingFileRenameOperations")'
        ${Else}
          IntOp $8 $8 + 2
          System::Call 'advapi32::RegSetValueExW(p r1, w "PendingFileRenameOperations", i 0, i 7, p r5, i r8)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $4
    System::Free $5
  ${EndIf}
  System::Call 'advapi32::RegCloseKey(p r1)'
FunctionEnd

; The uninstaller cannot delete its own file while it runs: a hidden cmd.exe that outlives it
; tries, once a second for at most a minute, to delete that file and to remove the install folder
; (only when empty: files the user put there stay); once the folder is gone the remaining rounds
; find nothing to do and do not wait. When the uninstaller runs from the copy of itself that NSIS
; makes in %TEMP%\~nsuN.tmp (started without _?=), that copy and its folder go the same way, and
; it is that folder the rounds wait on. (Each command has its own redirection and the condition
; comes last: cmd.exe and Wine's cmd read such a line alike.)
Function un.DeleteWhenEnded
  StrCpy $0 'del /f /q "$INSTDIR\uninstall.exe" >nul 2>&1 & rd "$INSTDIR" >nul 2>&1'
  StrCpy $1 "$INSTDIR"
  ${If} "$EXEDIR" != "$INSTDIR"
  ${AndIf} ${FileExists} "$EXEDIR\$EXEFILE"
    StrCpy $0 '$0 & del /f /q "$EXEDIR\$EXEFILE" >nul 2>&1 & rd "$EXEDIR" >nul 2>&1'
    StrCpy $1 "$EXEDIR"
  ${EndIf}
  ; The helper's working folder is one it never deletes, and so is the uninstaller's from here on.
  SetOutPath "$TEMP"
  ExecShell "" "$SYSDIR\cmd.exe" '/D /C "for /L %i in (1,1,60) do ($0 & if exist "$1" ping -n 2 127.0.0.1 >nul)"' SW_HIDE
FunctionEnd

Function .onInit
  SetRegView 64
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${APP_NAME}" SectionMain
  SectionIn RO
  ; Before anything is written: which of the shared keys are not there yet.
  !insertmacro NOTE_ABSENT_KEYS
  SetOutPath "$INSTDIR"
  File "${STAGE}\${APP_EXE}"
  File "${STAGE}\${HELPER_EXE}"
  File "${STAGE}\README.txt"
  File /r "${STAGE}\licenses"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  ; The program's identity for the shell: its ProgID and its Applications entry.
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}" "" "${APP_NAME} 图片"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}" "FriendlyTypeName" "${APP_NAME} 图片"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\DefaultIcon" "" '"$INSTDIR\${APP_EXE}",0'
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}" "FriendlyAppName" "${APP_NAME}"
  WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\DefaultIcon" "" '"$INSTDIR\${APP_EXE}",0'
  WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
  WriteRegStr SHCTX "${CAPABILITIES_KEY}" "ApplicationName" "${APP_NAME}"
  WriteRegStr SHCTX "${CAPABILITIES_KEY}" "ApplicationDescription" "${APP_NAME} 图片浏览器"
  WriteRegStr SHCTX "Software\RegisteredApplications" "${APP_NAME}" "${CAPABILITIES_KEY}"
  !insertmacro FOR_EACH_EXTENSION REGISTER_EXTENSION

  ; Where and how it was installed, read back by the uninstaller and by a later installer.
  WriteRegStr SHCTX "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${APP_KEY}" "InstallMode" "$MultiUser.InstallMode"

  ; Add/Remove Programs.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${APP_EXE}",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; _?= (last, unquoted) runs the uninstaller in place instead of from a copy in %TEMP%.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode _?=$INSTDIR'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S _?=$INSTDIR'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionMain} $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; SHCNE_ASSOCCHANGED: Explorer rereads the associations.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  !insertmacro FOR_EACH_EXTENSION UNREGISTER_EXTENSION
  DeleteRegKey SHCTX "Software\Classes\${PROG_ID}"
  DeleteRegKey SHCTX "Software\Classes\Applications\${APP_EXE}"
  DeleteRegValue SHCTX "Software\RegisteredApplications" "${APP_NAME}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; Before the record of created keys goes with the application's key.
  DeleteRegKey SHCTX "${CAPABILITIES_KEY}"
  Call un.DeleteCreatedKeys
  DeleteRegKey SHCTX "${APP_KEY}"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\${APP_EXE}"
  Delete "$INSTDIR\${HELPER_EXE}"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\licenses"
  RMDir "$INSTDIR"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  Call un.ForgetRestartDeletes
  Call un.DeleteWhenEnded
SectionEnd
