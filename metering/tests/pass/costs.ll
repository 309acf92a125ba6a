; A block's cost counts what computes or transfers control, not what moves data: the amount
; of data movement for the same source differs between calling conventions.
%pair = type { i32, i32 }
declare void @llvm.memcpy.p0i8.p0i8.i64(i8*, i8*, i64, i1)
declare void @llvm.lifetime.start.p0i8(i64, i8*)

; CHECK-LABEL: define i64 @moves_and_adds(
; CHECK-NEXT: entry:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 {{%.*}}, 3
define i64 @moves_and_adds(%pair* %p, i64 %coerced) {
entry:
  %slot = alloca %pair
  %raw = bitcast %pair* %slot to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %raw)
  %src = bitcast %pair* %p to i8*
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* %raw, i8* %src, i64 8, i1 false)
  %field = getelementptr %pair, %pair* %slot, i32 0, i32 1
  %value = load i32, i32* %field
  %wide = zext i32 %value to i64
  %agg = insertvalue { i64, i64 } undef, i64 %wide, 0
  %back = extractvalue { i64, i64 } %agg, 0
  %sum = add i64 %back, %coerced
  %twice = mul i64 %sum, 2
  store i64 %twice, i64* bitcast (%pair* undef to i64*)
  ret i64 %twice
}
