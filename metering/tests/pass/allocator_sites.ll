; Host-memory accounting before every call of the shared allocator, relaxed, with zero-byte
; requests left out.
%"struct.std::nothrow_t" = type { i8 }
declare i8* @_Znwm(i64)
declare i8* @_ZnamSt11align_val_t(i64, i64)
declare i8* @_ZnwmRKSt9nothrow_t(i64, %"struct.std::nothrow_t"*)
declare void @_ZdlPvm(i8*, i64)
declare void @_ZdaPvmSt11align_val_t(i8*, i64, i64)
declare i8* @qev_alloc(i64, i64)
declare i8* @qev_realloc(i8*, i64, i64, i64)
declare void @qev_dealloc(i8*, i64, i64)
declare i8* @malloc(i64)
declare i32 @__gxx_personality_v0(...)

; CHECK-LABEL: define i8* @allocation_of_constant_size(
; CHECK: [[PREV:%.*]] = atomicrmw add i64* @__curr_memory_usage, i64 24 monotonic
; CHECK-NEXT: atomicrmw add i64* @__total_memory_usage, i64 24 monotonic
; CHECK-NEXT: atomicrmw max i64* @__max_memory_usage, i64 [[PREV]] monotonic
; CHECK-NEXT: %p = call i8* @_Znwm(i64 24)
define i8* @allocation_of_constant_size() {
entry:
  %p = call i8* @_Znwm(i64 24)
  ret i8* %p
}

; CHECK-LABEL: define i8* @allocation_of_any_size(
; CHECK: [[NONZERO:%.*]] = icmp ne i64 %n, 0
; CHECK-NEXT: br i1 [[NONZERO]], label %[[COUNT:.*]], label %[[CALL:.*]]
; CHECK: [[COUNT]]:
; CHECK-NEXT: [[PREV:%.*]] = atomicrmw add i64* @__curr_memory_usage, i64 %n monotonic
; CHECK-NEXT: atomicrmw add i64* @__total_memory_usage, i64 %n monotonic
; CHECK-NEXT: atomicrmw max i64* @__max_memory_usage, i64 [[PREV]] monotonic
; CHECK-NEXT: br label %[[CALL]]
; CHECK: [[CALL]]:
; CHECK-NEXT: %p = call i8* @qev_alloc(i64 %n, i64 16)
define i8* @allocation_of_any_size(i64 %n) {
entry:
  %p = call i8* @qev_alloc(i64 %n, i64 16)
  ret i8* %p
}

; CHECK-LABEL: define void @other_allocation_forms(
; CHECK: atomicrmw add i64* @__curr_memory_usage, i64 64
; CHECK: call i8* @_ZnamSt11align_val_t(i64 64, i64 32)
; CHECK: atomicrmw add i64* @__curr_memory_usage, i64 8
; CHECK: call i8* @_ZnwmRKSt9nothrow_t(i64 8,
; CHECK-NOT: atomicrmw
; CHECK: call i8* @_Znwm(i64 0)
; CHECK-NOT: atomicrmw
; CHECK: call i8* @malloc(i64 5)
define void @other_allocation_forms() {
entry:
  %a = call i8* @_ZnamSt11align_val_t(i64 64, i64 32)
  %b = call i8* @_ZnwmRKSt9nothrow_t(i64 8, %"struct.std::nothrow_t"* null)
  %c = call i8* @_Znwm(i64 0)
  %d = call i8* @malloc(i64 5)
  ret void
}

; CHECK-LABEL: define i8* @resize(
; CHECK: [[DELTA:%.*]] = sub i64 %new, %old
; CHECK-NEXT: [[GROWS:%.*]] = icmp sgt i64 [[DELTA]], 0
; CHECK-NEXT: [[GROWTH:%.*]] = select i1 [[GROWS]], i64 [[DELTA]], i64 0
; CHECK-NEXT: [[PREV:%.*]] = atomicrmw add i64* @__curr_memory_usage, i64 [[DELTA]] monotonic
; CHECK-NEXT: atomicrmw add i64* @__total_memory_usage, i64 [[GROWTH]] monotonic
; CHECK-NEXT: atomicrmw max i64* @__max_memory_usage, i64 [[PREV]] monotonic
; CHECK-NEXT: %q = call i8* @qev_realloc(i8* %p, i64 %old, i64 8, i64 %new)
define i8* @resize(i8* %p, i64 %old, i64 %new) {
entry:
  %q = call i8* @qev_realloc(i8* %p, i64 %old, i64 8, i64 %new)
  ret i8* %q
}

; CHECK-LABEL: define void @releases(
; CHECK: atomicrmw sub i64* @__curr_memory_usage, i64 24 monotonic
; CHECK-NEXT: call void @_ZdlPvm(i8* %p, i64 24)
; CHECK: atomicrmw sub i64* @__curr_memory_usage, i64 128 monotonic
; CHECK-NEXT: call void @_ZdaPvmSt11align_val_t(i8* %p, i64 128, i64 64)
; CHECK: icmp ne i64 %n, 0
; CHECK: atomicrmw sub i64* @__curr_memory_usage, i64 %n monotonic
; CHECK: call void @qev_dealloc(i8* %p, i64 %n, i64 8)
; CHECK-NOT: atomicrmw
; CHECK: call void @_ZdlPvm(i8* %p, i64 0)
define void @releases(i8* %p, i64 %n) {
entry:
  call void @_ZdlPvm(i8* %p, i64 24)
  call void @_ZdaPvmSt11align_val_t(i8* %p, i64 128, i64 64)
  call void @qev_dealloc(i8* %p, i64 %n, i64 8)
  call void @_ZdlPvm(i8* %p, i64 0)
  ret void
}

; An invoked allocation is counted before the invoke, in the block that holds it.
; CHECK-LABEL: define i8* @invoked(
; CHECK: entry:
; CHECK: load i64, i64* @__thread_local_fuel_used
; CHECK: atomicrmw add i64* @__curr_memory_usage, i64 40
; CHECK: invoke i8* @_Znwm(i64 40)
; CHECK: ok:
; CHECK-NOT: atomicrmw
; CHECK: ret i8* %p
define i8* @invoked() personality i8* bitcast (i32 (...)* @__gxx_personality_v0 to i8*) {
entry:
  %p = invoke i8* @_Znwm(i64 40) to label %ok unwind label %lpad
ok:
  ret i8* %p
lpad:
  %lp = landingpad { i8*, i32 } cleanup
  resume { i8*, i32 } %lp
}
