; The per-user installer of morvik for Windows: no administrator rights, a Start-menu
; shortcut, and an uninstaller that keeps the player's data unless asked to remove it.
; makensis -DVERSION=x.y.z -DSTAGE=<folder with the program> -DOUTFILE=<setup.exe> installer.nsi
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

Name "morvik ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\morvik"
InstallDirRegKey HKCU "Software\morvik" "InstallDir"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\morvik"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "morvik"
  SetShellVarContext current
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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\morvik.lnk"
  ; Only what the installer put there: never a file the player added to the folder.
  Delete "$INSTDIR\morvik.exe"
  Delete "$INSTDIR\installed"
  Delete "$INSTDIR\README-Windows.txt"
  RMDir /r "$INSTDIR\web"
  RMDir /r "$INSTDIR\shell"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\morvik"
  ; The player's accounts, mods and settings stay unless the player asks otherwise.
  IfFileExists "$LOCALAPPDATA\morvik\*.*" 0 done
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "是否同时删除 morvik 的数据（账号记录、模组库、设置与缓存）？$\r$\n数据位于 $LOCALAPPDATA\morvik$\r$\n选择“否”将保留这些数据。" \
    /SD IDNO IDNO done
  RMDir /r "$LOCALAPPDATA\morvik"
  done:
SectionEnd
