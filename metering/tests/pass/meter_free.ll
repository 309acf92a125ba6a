; A routine annotated "qev.meter.free" charges nothing for its own blocks but still flushes
; what its callees and callers left pending.
@.free = private unnamed_addr constant [15 x i8] c"qev.meter.free\00", section "llvm.metadata"
@.other = private unnamed_addr constant [6 x i8] c"other\00", section "llvm.metadata"
@.file = private unnamed_addr constant [6 x i8] c"x.cpp\00", section "llvm.metadata"
@llvm.global.annotations = appending global [2 x { i8*, i8*, i8*, i32, i8* }] [
  { i8*, i8*, i8*, i32, i8* } { i8* bitcast (void ()* @help to i8*), i8* getelementptr inbounds ([15 x i8], [15 x i8]* @.free, i32 0, i32 0), i8* getelementptr inbounds ([6 x i8], [6 x i8]* @.file, i32 0, i32 0), i32 1, i8* null },
  { i8*, i8*, i8*, i32, i8* } { i8* bitcast (void ()* @annotated_otherwise to i8*), i8* getelementptr inbounds ([6 x i8], [6 x i8]* @.other, i32 0, i32 0), i8* getelementptr inbounds ([6 x i8], [6 x i8]* @.file, i32 0, i32 0), i32 2, i8* null }
], section "llvm.metadata"

declare void @print_help()

; CHECK-LABEL: define void @help(
; CHECK-NEXT: entry:
; CHECK-NEXT: call void @print_help()
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret void
define void @help() {
entry:
  call void @print_help()
  ret void
}

; CHECK-LABEL: define void @annotated_otherwise(
; CHECK-NEXT: entry:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
define void @annotated_otherwise() {
entry:
  ret void
}
