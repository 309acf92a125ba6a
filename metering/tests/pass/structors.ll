; Global constructors and destructors, and what only they run, stay untouched: loading and
; unloading change no counter. What other code reaches too is metered, and so is a function
; whose address a constructor keeps or hands on, as it may be called at any later time.
@llvm.global_ctors = appending global [1 x { i32, void ()*, i8* }] [{ i32, void ()*, i8* } { i32 65535, void ()* @_GLOBAL__sub_I_x.cpp, i8* null }]
@llvm.global_dtors = appending global [1 x { i32, void ()*, i8* }] [{ i32, void ()*, i8* } { i32 65535, void ()* @unload, i8* null }]
@value = global i32 0
@hook = global i32 ()* null

declare i32 @__cxa_atexit(void (i8*)*, i8*, i8*)

; CHECK-LABEL: define internal void @_GLOBAL__sub_I_x.cpp(
; CHECK-NOT: __thread_local
; CHECK-NOT: __commit_tls
; CHECK: }
define internal void @_GLOBAL__sub_I_x.cpp() {
entry:
  call void @__cxx_global_var_init()
  ret void
}

; CHECK-LABEL: define internal void @__cxx_global_var_init(
; CHECK-NOT: __commit_tls
; CHECK: }
define internal void @__cxx_global_var_init() {
entry:
  %v = call i32 @only_at_load()
  %w = call i32 @checked_at_load()
  store i32 %v, i32* @value
  %ignored = call i32 @also_at_run()
  %r = call i32 @__cxa_atexit(void (i8*)* @registered_at_load, i8* null, i8* null)
  store i32 ()* @stored_at_load, i32 ()** @hook
  call void @keep_callback(i32 ()* @handed_on_at_load)
  %s = call i32 @__cxa_atexit(void (i8*)* @registered_at_load, i8* bitcast (i32 ()* @argument_of_registration to i8*), i8* null)
  ret void
}

declare void @keep_callback(i32 ()*)

; CHECK-LABEL: define internal i32 @stored_at_load(
; CHECK: __commit_tls
define internal i32 @stored_at_load() {
entry:
  ret i32 3
}

; CHECK-LABEL: define internal i32 @handed_on_at_load(
; CHECK: __commit_tls
define internal i32 @handed_on_at_load() {
entry:
  ret i32 4
}

; Only the registered destructor runs at unload; the object handed with it may be anything.
; CHECK-LABEL: define internal i32 @argument_of_registration(
; CHECK: __commit_tls
define internal i32 @argument_of_registration() {
entry:
  ret i32 5
}

; CHECK-LABEL: define linkonce_odr i32 @only_at_load(
; CHECK-NOT: __commit_tls
; CHECK: }
define linkonce_odr i32 @only_at_load() {
entry:
  ret i32 7
}

; The function sanitizer's prologue data refers to the function itself.
; CHECK-LABEL: define internal i32 @checked_at_load()
; CHECK-NOT: __commit_tls
; CHECK: }
define internal i32 @checked_at_load() prologue i64 ptrtoint (i32 ()* @checked_at_load to i64) {
entry:
  ret i32 8
}

; CHECK-LABEL: define internal void @registered_at_load(
; CHECK-NOT: __commit_tls
; CHECK: }
define internal void @registered_at_load(i8*) {
entry:
  ret void
}

; CHECK-LABEL: define internal void @unload(
; CHECK-NOT: __commit_tls
; CHECK: }
define internal void @unload() {
entry:
  ret void
}

; CHECK-LABEL: define internal i32 @also_at_run(
; CHECK: __commit_tls
define linkonce_odr i32 @also_at_run() {
entry:
  ret i32 1
}

; CHECK-LABEL: define i32 @run(
; CHECK: __commit_tls
define i32 @run() {
entry:
  %v = call i32 @also_at_run()
  ret i32 %v
}

; An externally visible function may be called from elsewhere, so it is metered even when
; only a constructor calls it here.
; CHECK-LABEL: define i32 @exported_but_called_at_load(
; CHECK: __commit_tls
define i32 @exported_but_called_at_load() {
entry:
  ret i32 2
}
define internal void @another_init() {
entry:
  %v = call i32 @exported_but_called_at_load()
  ret void
}
@llvm.used = appending global [1 x i8*] [i8* bitcast (void ()* @another_init to i8*)], section "llvm.metadata"
