# cmake -DIN=file -DOUT=file.txt -P crlf.cmake: a copy with Windows line ends,
# for the text files of the Windows zip (Notepad of older Windows needs them).
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
