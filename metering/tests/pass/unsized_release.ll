; An unsized release cannot be counted: it fails the compilation and names the function.
; CHECK: error: {{.*}}unsized release operator delete[](void*, std::align_val_t) in metered function release(void*): metered code must release memory with its size
declare void @_ZdaPvSt11align_val_t(i8*, i64)

define void @_Z7releasePv(i8* %p) {
entry:
  call void @_ZdaPvSt11align_val_t(i8* %p, i64 64)
  ret void
}
