; A node that appends COUNT entries to the listing, one at a time, each with
; open, seek to the end, write and close, as upload processors do.
%ifndef COUNT
%define COUNT 100
%endif
org 100h
  jmp start
%include "node.inc"
start:
  mov word [left], COUNT
again:
  call next_number
  mov dx, listing
  mov ax, 3D02h          ; open for reading and writing
  int 21h
  jc failed
  mov bx, ax
  call write_entry
  mov ah, 3Eh
  int 21h
  call pause
  dec word [left]
  jnz again
  jmp done
left dw 0
listing db LISTING, 0
ENTRY_DATA
