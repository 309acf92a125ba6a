; ODR copies that this unit meters become its own: internal and out of their comdat, so the
; linker never binds a call to an unmetered twin from another unit.
$inline_function = comdat any
$_ZN1SC2Ev = comdat any
%struct.S = type { i32 }

; CHECK-NOT: $inline_function = comdat
; CHECK: @_ZN1SC1Ev = internal unnamed_addr alias void (%struct.S*), void (%struct.S*)* @_ZN1SC2Ev
@_ZN1SC1Ev = linkonce_odr unnamed_addr alias void (%struct.S*), void (%struct.S*)* @_ZN1SC2Ev

; CHECK: define internal i32 @inline_function() {
define linkonce_odr hidden i32 @inline_function() comdat {
entry:
  ret i32 1
}

; CHECK: define internal i32 @explicit_instance() {
define weak_odr i32 @explicit_instance() {
entry:
  ret i32 2
}

; CHECK: define internal i32 @extern_template_member() {
define available_externally i32 @extern_template_member() {
entry:
  ret i32 3
}

; CHECK: define internal void @_ZN1SC2Ev(%struct.S* %this) unnamed_addr {
define linkonce_odr void @_ZN1SC2Ev(%struct.S* %this) unnamed_addr comdat {
entry:
  ret void
}

; CHECK: define i32 @ordinary() {
define i32 @ordinary() {
entry:
  %a = call i32 @inline_function()
  %b = call i32 @explicit_instance()
  %c = call i32 @extern_template_member()
  ret i32 %a
}

; A plain weak definition may be replaced on purpose and keeps its linkage.
; CHECK: define weak i32 @replaceable() {
define weak i32 @replaceable() {
entry:
  ret i32 4
}
