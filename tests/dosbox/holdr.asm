; A node that opens the listing read-only, says so with D:\READY, keeps it
; open until D:\STOP exists, reads from it and closes it.
org 100h
  jmp start
%include "node.inc"
start:
  mov dx, listing
  mov ax, 3D00h
  int 21h
  jc failed
  mov [handle], ax
  mov dx, ready_name
  call marker
idle:
  call pause
  mov dx, stop_name
  call exists
  jc idle
  mov bx, [handle]
  mov ah, 3Fh
  mov cx, 64
  mov dx, buffer
  int 21h
  jc failed
  cmp ax, 64
  jne failed
  mov ah, 3Eh
  int 21h
  mov al, 0
  jmp quit
handle dw 0
listing db LISTING, 0
buffer times 64 db 0
ENTRY_DATA
