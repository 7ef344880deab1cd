; The per-user installer of morvik for Windows (64-bit): no administrator rights, a Start-menu
; shortcut, and an uninstaller that keeps the player's data unless asked to remove it.
; makensis -DVERSION=x.y.z -DSTAGE=<folder with the program> -DOUTFILE=<setup.exe> installer.nsi
; Silent: setup.exe /S [/D=folder]; uninstall.exe /S [/REMOVEDATA] (the data stays without it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "morvik ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\morvik"
InstallDirRegKey HKCU "Software\morvik" "InstallDir"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\morvik"
; Held by a running morvik.exe (src/entry_win32.cpp).
!define RUNNING_MARK "Local\morvik.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A running program cannot be replaced, and its files would be half old, half new.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "morvik 正在运行。请先关闭 morvik（包括它打开的浏览器窗口），然后重试。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
  ; A silent install takes its folder from /D= with no folder page to check it.
  IfSilent 0 checked
  Call CheckFolder
  StrCmp $R9 "ok" checked
  SetErrorLevel 3
  Quit
  checked:
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

; Only folders of the player's own: a per-user install cannot write to Program Files, and the
; data folder stays apart from the program. $R9 is "ok" for such a folder.
Function CheckFolder
  StrCpy $R9 ""
  StrCmp "$INSTDIR" "$LOCALAPPDATA\morvik" done
  StrLen $1 "$LOCALAPPDATA\"
  StrCpy $0 "$INSTDIR\" $1
  StrCmp $0 "$LOCALAPPDATA\" per_user
  StrLen $1 "$PROFILE\"
  StrCpy $0 "$INSTDIR\" $1
  StrCmp $0 "$PROFILE\" per_user done
  per_user:
  StrCpy $R9 "ok"
  done:
FunctionEnd

Function .onVerifyInstDir
  Call CheckFolder
  StrCmp $R9 "ok" +2
  Abort
FunctionEnd

; What an install puts in the program folder, removed before an upgrade (so that files the new
; version no longer has do not stay) and by the uninstaller. Never a file the player added.
!macro REMOVE_PROGRAM_FILES
  Delete "$INSTDIR\morvik.exe"
  Delete "$INSTDIR\installed"
  Delete "$INSTDIR\cacert.pem"
  Delete "$INSTDIR\README-Windows.txt"
  RMDir /r "$INSTDIR\web"
  RMDir /r "$INSTDIR\shell"
  RMDir /r "$INSTDIR\licenses"
!macroend

Section "morvik"
  SetShellVarContext current
  !insertmacro REMOVE_PROGRAM_FILES
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  ; Installed, not portable: the data lives in %LOCALAPPDATA%\morvik, not beside the program.
  FileOpen $0 "$INSTDIR\installed" w
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\morvik.lnk" "$INSTDIR\morvik.exe"
  WriteRegStr HKCU "Software\morvik" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "morvik"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\morvik.lnk"
  !insertmacro REMOVE_PROGRAM_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\morvik"
  ; The player's accounts, mods and settings stay unless the player asks otherwise.
  IfFileExists "$LOCALAPPDATA\morvik\*.*" 0 done
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  IfErrors 0 remove_data
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "是否同时删除 morvik 的数据（账号记录、模组库、设置与缓存）？$\r$\n数据位于 $LOCALAPPDATA\morvik$\r$\n选择“否”将保留这些数据。" \
    /SD IDNO IDNO done
  remove_data:
  RMDir /r "$LOCALAPPDATA\morvik"
  done:
SectionEnd
