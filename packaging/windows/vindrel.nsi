; Installer of Vindrel for 64-bit Windows, in Brazilian Portuguese. Built by packaging/release.sh:
;   makensis -DVERSAO=0.1.0+g1a2b3c4 -DVERSAO_WINDOWS=0.1.0.0 -DPASTA_BUILD=build-windows
;            -DSAIDA=dist/vindrel-0.1.0+g1a2b3c4-setup-x64.exe vindrel.nsi
; PASTA_BUILD holds vindrel.exe, vindrel-contar.exe and recursos/vindrel.ico (packaging/windows/
; build.sh). Installs for all users, so it asks for administrator rights once, when it starts:
;   Program Files\Vindrel\vindrel.exe, vindrel-contar.exe, desinstalar.exe
;   the Start-menu shortcut "Vindrel" (all users)
;   the entry of "Programas e Recursos" (HKLM, Uninstall\Vindrel)
; The uninstaller removes exactly these. /S installs or uninstalls silently.
Unicode true
; A 64-bit installer for 64-bit programs: it sees the real Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vindrel"

Name "Vindrel"
OutFile "${SAIDA}"
InstallDir "$PROGRAMFILES64\Vindrel"
; A new version goes where the previous one is.
InstallDirRegKey HKLM "${CHAVE_DESINSTALAR}" "InstallLocation"
BrandingText "Vindrel ${VERSAO}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${PASTA_BUILD}/recursos/vindrel.ico"
!define MUI_UNICON "${PASTA_BUILD}/recursos/vindrel.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSAO_WINDOWS}"
VIFileVersion "${VERSAO_WINDOWS}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "Vindrel"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "Vindrel"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do Vindrel"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "Vindrel"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Vindrel"
  SetOutPath "$INSTDIR"
  File "${PASTA_BUILD}/vindrel.exe"
  File "${PASTA_BUILD}/vindrel-contar.exe"
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  CreateShortcut "$SMPROGRAMS\Vindrel.lnk" "$INSTDIR\vindrel.exe" "" "$INSTDIR\vindrel.exe" 0 \
    SW_SHOWNORMAL "" "Conta quantos tokens um texto ocupa num modelo da OpenAI"

  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "Vindrel"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "Publisher" "Vindrel"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\vindrel.exe,0"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoRepair" 1
  ; In KiB, as "Programas e Recursos" shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Vindrel.lnk"
  Delete "$INSTDIR\vindrel.exe"
  Delete "$INSTDIR\vindrel-contar.exe"
  Delete "$INSTDIR\desinstalar.exe"
  ; Only when empty: a file the user put there stays, and so does its folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
SectionEnd
