; A node that opens the listing for reading and writing once, says so with
; D:\READY, appends an entry through that one handle after every pause
; until D:\STOP exists, and closes it.
org 100h
  jmp start
%include "node.inc"
start:
  mov dx, listing
  mov ax, 3D02h
  int 21h
  jc failed
  mov [handle], ax
  mov dx, ready_name
  call marker
again:
  call next_number
  mov bx, [handle]
  call write_entry
  call pause
  mov dx, stop_name
  call exists
  jc again
  mov bx, [handle]
  mov ah, 3Eh
  int 21h
  jmp done
handle dw 0
listing db LISTING, 0
ENTRY_DATA
