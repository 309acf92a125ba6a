; Charges on every block, landing pads included; one flush before each return and before a
; musttail hand-over; none before resume or unreachable.
; CHECK-DAG: @__thread_local_fuel_used = external hidden thread_local(initialexec) global i64
; CHECK-DAG: @__thread_local_runtime_signature = external hidden thread_local(initialexec) global i64

declare void @work()
declare void @abort() noreturn
declare i32 @__gxx_personality_v0(...)

; CHECK-LABEL: define i32 @several_returns(
; CHECK-NEXT: entry:
; CHECK-NEXT: [[F0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[F1:%.*]] = add i64 [[F0]], 2
; CHECK-NEXT: store i64 [[F1]], i64* @__thread_local_fuel_used
; CHECK-NEXT: [[S0:%.*]] = load i64, i64* @__thread_local_runtime_signature
; CHECK-NEXT: [[S1:%.*]] = xor i64 [[S0]], [[ENTRY:-?[0-9]+]]
; CHECK-NEXT: store i64 [[S1]], i64* @__thread_local_runtime_signature
; CHECK-NEXT: %small = icmp slt i32 %x, 10
; CHECK-NEXT: br i1 %small
; CHECK: early:
; CHECK: add i64 {{%.*}}, 1
; CHECK-NOT: xor i64 {{%.*}}, [[ENTRY]]
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i32 0
; CHECK: late:
; CHECK: add i64 {{%.*}}, 3
; CHECK: call void @work()
; CHECK-NEXT: %y = mul i32 %x, 2
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret i32 %y
; CHECK-NOT: __commit_tls
; CHECK: }
define i32 @several_returns(i32 %x) {
entry:
  %small = icmp slt i32 %x, 10
  br i1 %small, label %early, label %late
early:
  ret i32 0
late:
  call void @work()
  %y = mul i32 %x, 2
  ret i32 %y
}

; CHECK-LABEL: define void @unwinds(
; CHECK: invoke void @work()
; CHECK: done:
; CHECK: xor
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret void
; CHECK: cleanup:
; CHECK-NEXT: %lp = landingpad
; CHECK-NEXT: cleanup
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 {{%.*}}, 3
; CHECK: xor
; CHECK-NOT: __commit_tls
; CHECK: resume
; CHECK-NOT: __commit_tls
; CHECK: }
define void @unwinds() personality i8* bitcast (i32 (...)* @__gxx_personality_v0 to i8*) {
entry:
  invoke void @work() to label %done unwind label %cleanup
done:
  ret void
cleanup:
  %lp = landingpad { i8*, i32 } cleanup
  call void @work()
  resume { i8*, i32 } %lp
}

; CHECK-LABEL: define void @never_returns(
; CHECK: add i64 {{%.*}}, 2
; CHECK-NOT: __commit_tls
; CHECK: unreachable
define void @never_returns() {
entry:
  call void @abort()
  unreachable
}

; CHECK-LABEL: define i32 @hands_over(
; CHECK: add i64 {{%.*}}, 2
; CHECK: call void @__commit_tls()
; CHECK-NEXT: %r = musttail call i32 @callee(i32 %x)
; CHECK-NEXT: ret i32 %r
; CHECK-NOT: __commit_tls
; CHECK: }
declare i32 @callee(i32)
define i32 @hands_over(i32 %x) {
entry:
  %r = musttail call i32 @callee(i32 %x)
  ret i32 %r
}

; The runtime's own routines are never instrumented.
; CHECK-LABEL: define void @__check_fuel(
; CHECK-NEXT: entry:
; CHECK-NEXT: ret void
define void @__check_fuel(i64 %amount) {
entry:
  ret void
}
