! Stand-in "ZODI.dll" written in Fortran: the same general-constituent module as
! gc_standin.cpp (Salinity conservative, GConstituent instances decaying at
! decay_rate per day, 0.1 unless set), built with gfortran so that the engine's
! calling convention is checked against the compiler's own: arguments by
! reference, text lengths hidden after all other arguments.
!
! The procedures are external (not in a module) and compiled with gfortran's
! usual names (lower case with a trailing underscore); the link step exports
! them under the interface's names as well.
!
! Trace and failure switches as for the C++ stand-ins (standin_module.h):
! LIMNOVA_KINETICS_TRACE and LIMNOVA_KINETICS_FAIL. Reals in the trace are
! written in Fortran's G0 form.

module zodi_state
  implicit none
  character(len=*), parameter :: label = 'ZODI.dll'
  ! Fixed sizes: storage a module allocated would outlive its unloading.
  integer, parameter :: max_instances = 100
  integer, parameter :: max_regions = 64
  integer, parameter :: max_columns = 256
  integer, save :: layers = 0
  integer, save :: regions = 0
  integer, save :: gc_count = 0
  integer, save :: column_count = 0
  character(len=64), save :: columns(max_columns)
  real(8), save :: decay(max_instances, max_regions) = 0.1d0   ! (instance, region)

contains

  function itoa(n) result(s)
    integer, intent(in) :: n
    character(len=:), allocatable :: s
    character(len=16) :: buf
    write (buf, '(I0)') n
    s = trim(buf)
  end function itoa

  function rtoa(x) result(s)
    real(8), intent(in) :: x
    character(len=:), allocatable :: s
    character(len=40) :: buf
    write (buf, '(G0)') x
    s = trim(adjustl(buf))
  end function rtoa

  subroutine trace(line)
    character(len=*), intent(in) :: line
    character(len=1024) :: path
    integer :: status, unit
    call get_environment_variable('LIMNOVA_KINETICS_TRACE', path, status=status)
    if (status /= 0 .or. len_trim(path) == 0) return
    open (newunit=unit, file=trim(path), position='append', action='write', status='unknown', iostat=status)
    if (status /= 0) return
    write (unit, '(A)') label//'|'//line
    close (unit)
  end subroutine trace

  logical function fails(procedure)
    character(len=*), intent(in) :: procedure
    character(len=1024) :: list
    integer :: status
    call get_environment_variable('LIMNOVA_KINETICS_FAIL', list, status=status)
    fails = .false.
    if (status /= 0) return
    fails = index(','//trim(list)//',', ','//procedure//',') > 0 .or. &
            index(','//trim(list)//',', ','//label//':'//procedure//',') > 0
  end function fails

  ! The column of `name` among the names CompleteInitialization gave; 0 when none.
  integer function column(name)
    character(len=*), intent(in) :: name
    integer :: j
    column = 0
    do j = 1, column_count
      if (trim(columns(j)) == name) then
        column = j
        return
      end if
    end do
  end function column

  ! Sets the decay rate of one instance in one region, or in all (region 0).
  logical function store_decay(name, group_index, region, value)
    character(len=*), intent(in) :: name
    integer, intent(in) :: group_index, region
    real(8), intent(in) :: value
    store_decay = .false.
    if (group_index < 1 .or. group_index > max_instances) return
    if (name == 'decay_rate_theta') then
      store_decay = .true.
    else if (name == 'decay_rate' .or. name == 'decay_rate_rc20') then
      if (region == 0) then
        decay(group_index, :) = value
      else if (region >= 1 .and. region <= regions) then
        decay(group_index, region) = value
      else
        return
      end if
      store_decay = .true.
    end if
  end function store_decay

  subroutine put(text, value)
    character(len=*), intent(out) :: text
    character(len=*), intent(in) :: value
    text = value
  end subroutine put

end module zodi_state

subroutine Title(text)
  use zodi_state
  implicit none
  character(len=*), intent(out) :: text
  call trace('Title|text_len='//itoa(len(text)))
  text = 'General Constituent module in Fortran'
end subroutine Title

subroutine Author(text)
  use zodi_state
  implicit none
  character(len=*), intent(out) :: text
  call trace('Author|text_len='//itoa(len(text)))
  text = 'Orvanta native team'
end subroutine Author

subroutine Version(text)
  use zodi_state
  implicit none
  character(len=*), intent(out) :: text
  call trace('Version|text_len='//itoa(len(text)))
  text = '1.0.0 (gfortran)'
end subroutine Version

logical function InitializeDLL()
  use zodi_state
  implicit none
  call trace('InitializeDLL')
  layers = 0
  regions = 0
  gc_count = 0
  column_count = 0
  decay = 0.1d0
  InitializeDLL = .not. fails('InitializeDLL')
end function InitializeDLL

subroutine SetStateVariableCount(name, count)
  use zodi_state
  implicit none
  character(len=*), intent(in) :: name
  integer, intent(in) :: count
  call trace('SetStateVariableCount|name=['//trim(name)//']|count='//itoa(count)//'|name_len='//itoa(len(name)))
  if (trim(name) == 'GConstituent') gc_count = max(0, min(count, max_instances))
end subroutine SetStateVariableCount

subroutine SetNoLayer(n)
  use zodi_state
  implicit none
  integer, intent(in) :: n
  call trace('SetNoLayer|layers='//itoa(n))
  layers = n
end subroutine SetNoLayer

subroutine SetRegionCount(n)
  use zodi_state
  implicit none
  integer, intent(in) :: n
  call trace('SetRegionCount|regions='//itoa(n))
  regions = max(0, min(n, max_regions))
end subroutine SetRegionCount

logical function ContinueInitialization()
  use zodi_state
  implicit none
  call trace('ContinueInitialization')
  ContinueInitialization = .not. fails('ContinueInitialization')
end function ContinueInitialization

subroutine CompleteInitialization(ncol, names, message)
  use zodi_state
  implicit none
  integer, intent(in) :: ncol
  character(len=*), intent(in) :: names(*)
  character(len=*), intent(out) :: message
  character(len=:), allocatable :: list
  integer :: j
  list = ''
  do j = 1, ncol
    if (j > 1) list = list//';'
    list = list//trim(names(j))
  end do
  call trace('CompleteInitialization|ncol='//itoa(ncol)//'|names=['//list//']|names_len='//itoa(len(names(1))) &
             //'|message_len='//itoa(len(message)))
  column_count = max(0, min(ncol, max_columns))
  do j = 1, column_count
    columns(j) = names(j)
  end do
  message = label//' Fortran stand-in ready with '//itoa(ncol)//' columns'
end subroutine CompleteInitialization

subroutine SetPathwayIndex(ncol, names, pathway)
  use zodi_state
  implicit none
  integer, intent(in) :: ncol
  character(len=*), intent(in) :: names(*)
  character(len=*), intent(in) :: pathway
  call trace('SetPathwayIndex|ncol='//itoa(ncol)//'|pathway=['//trim(pathway)//']|names_len='//itoa(len(names(1))) &
             //'|pathway_len='//itoa(len(pathway)))
end subroutine SetPathwayIndex

integer function StateVariableCount()
  use zodi_state
  implicit none
  call trace('StateVariableCount')
  StateVariableCount = 2
  if (fails('StateVariableCount')) StateVariableCount = -1
end function StateVariableCount

subroutine StateVariableData(i, name, units, long_name, aux_1, instance_mode, aux_3)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name, units, long_name
  integer, intent(out) :: aux_1, instance_mode, aux_3
  call trace('StateVariableData|i='//itoa(i)//'|name_len='//itoa(len(name))//'|units_len='//itoa(len(units)) &
             //'|long_name_len='//itoa(len(long_name)))
  aux_1 = i
  aux_3 = 0
  select case (i)
  case (1)
    call put(name, 'Salinity')
    call put(units, 'ppt')
    call put(long_name, 'Salinity')
    instance_mode = 1
  case (2)
    call put(name, 'GConstituent')
    call put(units, 'mg/L')
    call put(long_name, 'General constituent')
    instance_mode = 0
  case default
    instance_mode = 0
  end select
end subroutine StateVariableData

integer function DependentVariableCount()
  use zodi_state
  implicit none
  call trace('DependentVariableCount')
  DependentVariableCount = 2
end function DependentVariableCount

subroutine DependentVariableData(i, name)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name
  call trace('DependentVariableData|i='//itoa(i)//'|name_len='//itoa(len(name)))
  select case (i)
  case (1)
    name = 'Water_Temperature'
  case (2)
    name = 'Volume'
  case default
    name = ' '
  end select
end subroutine DependentVariableData

integer function DerivedVariableCount()
  use zodi_state
  implicit none
  call trace('DerivedVariableCount')
  DerivedVariableCount = 1
end function DerivedVariableCount

subroutine DerivedVariableData(i, name, units, long_name)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name, units, long_name
  call trace('DerivedVariableData|i='//itoa(i)//'|name_len='//itoa(len(name))//'|units_len='//itoa(len(units)) &
             //'|long_name_len='//itoa(len(long_name)))
  name = 'GC_Total'
  units = 'mg/L'
  long_name = 'General constituents of all instances'
end subroutine DerivedVariableData

integer function ParameterCount()
  use zodi_state
  implicit none
  call trace('ParameterCount')
  ParameterCount = 2
end function ParameterCount

logical function ParameterIsGroup(i)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  call trace('ParameterIsGroup|i='//itoa(i))
  ParameterIsGroup = i == 1
end function ParameterIsGroup

logical function ParameterIsReal(i)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  call trace('ParameterIsReal|i='//itoa(i))
  ParameterIsReal = i == 2
end function ParameterIsReal

logical function ParameterIsInteger(i)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  call trace('ParameterIsInteger|i='//itoa(i))
  ParameterIsInteger = .false.
end function ParameterIsInteger

logical function GroupParameterData(i, group, text)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: group, text
  call trace('GroupParameterData|i='//itoa(i)//'|group_len='//itoa(len(group))//'|text_len='//itoa(len(text)))
  group = 'General Constituent'
  text = 'parameter group'
  GroupParameterData = i == 1
end function GroupParameterData

logical function RealParameterData(i, name, group, text, v1, v2, v3, v4, v5, v6, v7, long_text)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name, group, text, long_text
  real(4), intent(out) :: v1, v2, v3, v4, v5, v6, v7
  call trace('RealParameterData|i='//itoa(i)//'|name_len='//itoa(len(name))//'|group_len='//itoa(len(group)) &
             //'|text_len='//itoa(len(text))//'|long_text_len='//itoa(len(long_text)))
  name = 'decay_rate'
  group = 'General Constituent'
  text = 'real parameter'
  long_text = 'Real parameter decay_rate of '//label
  v1 = 1.0
  v2 = 2.0
  v3 = 3.0
  v4 = 4.0
  v5 = 5.0
  v6 = 6.0
  v7 = 7.0
  RealParameterData = i == 2
end function RealParameterData

logical function IntegerParameterData(i, name, group, value, long_text_1, long_text_2)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name, group, long_text_1, long_text_2
  integer, intent(out) :: value
  call trace('IntegerParameterData|i='//itoa(i)//'|name_len='//itoa(len(name))//'|group_len='//itoa(len(group)) &
             //'|long_text_1_len='//itoa(len(long_text_1))//'|long_text_2_len='//itoa(len(long_text_2)))
  name = ' '
  group = ' '
  long_text_1 = ' '
  long_text_2 = ' '
  value = 0
  IntegerParameterData = .false.
end function IntegerParameterData

integer function PathwayCount()
  use zodi_state
  implicit none
  call trace('PathwayCount')
  PathwayCount = 1
end function PathwayCount

subroutine PathwayData(i, name, units, long_name, text_1, text_2)
  use zodi_state
  implicit none
  integer, intent(in) :: i
  character(len=*), intent(out) :: name, units, long_name, text_1, text_2
  call trace('PathwayData|i='//itoa(i)//'|name_len='//itoa(len(name))//'|units_len='//itoa(len(units)) &
             //'|long_name_len='//itoa(len(long_name))//'|text_1_len='//itoa(len(text_1)) &
             //'|text_2_len='//itoa(len(text_2)))
  name = 'GC_Decay'
  units = 'mg/L/d'
  long_name = 'Decay of the general constituents'
  text_1 = 'pathway'
  text_2 = label
end subroutine PathwayData

logical function SetRealParameter(group, group_index, name, values)
  use zodi_state
  implicit none
  character(len=*), intent(in) :: group, name
  integer, intent(in) :: group_index
  real(8), intent(in) :: values(*)
  character(len=:), allocatable :: list
  integer :: r
  list = ''
  do r = 1, regions
    if (r > 1) list = list//';'
    list = list//rtoa(values(r))
  end do
  call trace('SetRealParameter|group=['//trim(group)//']|group_index='//itoa(group_index)//'|name=['//trim(name) &
             //']|values=['//list//']|group_len='//itoa(len(group))//'|name_len='//itoa(len(name)))
  SetRealParameter = .not. fails('SetRealParameter') .and. regions > 0
  if (.not. SetRealParameter) return
  do r = 1, regions
    SetRealParameter = store_decay(name, group_index, r, values(r))
    if (.not. SetRealParameter) return
  end do
end function SetRealParameter

logical function SetRealParameterOneRegion(group, group_index, name, region, value)
  use zodi_state
  implicit none
  character(len=*), intent(in) :: group, name
  integer, intent(in) :: group_index, region
  real(8), intent(in) :: value
  call trace('SetRealParameterOneRegion|group=['//trim(group)//']|group_index='//itoa(group_index)//'|name=[' &
             //trim(name)//']|region='//itoa(region)//'|value='//rtoa(value)//'|group_len='//itoa(len(group)) &
             //'|name_len='//itoa(len(name)))
  SetRealParameterOneRegion = .false.
  if (fails('SetRealParameterOneRegion') .or. region < 1) return
  SetRealParameterOneRegion = store_decay(name, group_index, region, value)
end function SetRealParameterOneRegion

logical function SetIntegerParameter(group, group_index, name, values)
  use zodi_state
  implicit none
  character(len=*), intent(in) :: group, name
  integer, intent(in) :: group_index
  integer, intent(in) :: values(*)
  character(len=:), allocatable :: list
  integer :: r
  list = ''
  do r = 1, regions
    if (r > 1) list = list//';'
    list = list//itoa(values(r))
  end do
  call trace('SetIntegerParameter|group=['//trim(group)//']|group_index='//itoa(group_index)//'|name=['//trim(name) &
             //']|values=['//list//']|group_len='//itoa(len(group))//'|name_len='//itoa(len(name)))
  SetIntegerParameter = .false.
end function SetIntegerParameter

subroutine ComputeKinetics(region, elapsed, step, first, last, ncol, a)
  use zodi_state
  implicit none
  integer, intent(in) :: region, first, last, ncol
  real(8), intent(in) :: elapsed, step
  real(8), intent(inout) :: a(max(layers, 1), *)
  integer :: row, k, value_col, rate_col
  real(8) :: rate, total
  call trace('ComputeKinetics|region='//itoa(region)//'|elapsed='//rtoa(elapsed)//'|step='//rtoa(step) &
             //'|first='//itoa(first)//'|last='//itoa(last)//'|ncol='//itoa(ncol))
  if (first < 1 .or. last > layers .or. ncol /= column_count) return
  if (region < 1 .or. region > regions) return
  do row = first, last
    rate_col = column('Rate change in Salinity')
    if (rate_col > 0) a(row, rate_col) = 0.0d0
    total = 0.0d0
    do k = 1, gc_count
      value_col = column('GConstituent'//itoa(k))
      rate_col = column('Rate change in GConstituent'//itoa(k))
      if (value_col == 0 .or. rate_col == 0) cycle
      rate = decay(k, region)*a(row, value_col)
      a(row, rate_col) = -rate
      total = total + rate
    end do
    k = column('GC_Decay')
    if (k > 0) a(row, k) = total
  end do
end subroutine ComputeKinetics

subroutine ComputeDerivedVariables(region, elapsed, first, last, ncol, a)
  use zodi_state
  implicit none
  integer, intent(in) :: region, first, last, ncol
  real(8), intent(in) :: elapsed
  real(8), intent(inout) :: a(max(layers, 1), *)
  integer :: row, k, value_col, total_col
  real(8) :: total
  call trace('ComputeDerivedVariables|region='//itoa(region)//'|elapsed='//rtoa(elapsed) &
             //'|first='//itoa(first)//'|last='//itoa(last)//'|ncol='//itoa(ncol))
  if (first < 1 .or. last > layers .or. ncol /= column_count) return
  total_col = column('GC_Total')
  if (total_col == 0) return
  do row = first, last
    total = 0.0d0
    do k = 1, gc_count
      value_col = column('GConstituent'//itoa(k))
      if (value_col > 0) total = total + a(row, value_col)
    end do
    a(row, total_col) = total
  end do
end subroutine ComputeDerivedVariables
