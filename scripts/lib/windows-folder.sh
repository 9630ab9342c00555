# shellcheck shell=bash
# Sourced by the scripts that make or check the Windows program's folder.

# Prints, one a line, each DLL that a program or DLL of folder $1 imports and
# that is neither in the folder nor one of Windows' own (as Wine provides
# them; the api-ms-win-* and ext-ms-* names are sets of Windows' functions
# its loader resolves, never files to ship). A folder that prints nothing
# starts on a Windows that has none of the libraries installed.
dlls_missing_from() {
  local folder=$1 windows_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows pe dll
  if [ ! -d "$windows_dlls" ]; then
    echo "(no list of Windows' own DLLs: $windows_dlls is missing, Debian package wine64)"
    return
  fi
  while IFS= read -r -d '' pe; do
    while read -r dll; do
      case ${dll,,} in api-ms-win-* | ext-ms-*) continue ;; esac
      if [ ! -e "$folder/$dll" ] && [ ! -e "$windows_dlls/${dll,,}" ]; then
        echo "${pe#"$folder"/} needs $dll"
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p')
  done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
}
