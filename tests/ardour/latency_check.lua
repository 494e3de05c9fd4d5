-- latency_check.lua: run by latency_check.sh inside Ardour 7's headless
-- Lua session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME EXPECTED_LATENCY TIMES_FILE REGION_FILE
--
-- A session on Ardour's PulseAudio backend (48 kHz; its cycles keep the
-- private server's clock, where the Dummy backend's fall behind real time
-- by a fraction of a percent), a stereo track "LX4" with the plug-in alone
-- and a stereo track "Recorder" whose inputs take the LX4 track's outputs.
-- Checks that Ardour reads the plug-in's latency as EXPECTED_LATENCY
-- samples (the figure report-latency gives; 0 without it) and that it stays
-- so, then records the Recorder track for 10 s once the plug-in sounds.
-- Writes to TIMES_FILE, one line per process cycle seen while recording,
-- the monotonic time in microseconds at which Ardour's transport position
-- was seen to move and the position it moved to, and to REGION_FILE the
-- recorded region's position, its start within its file and the left
-- channel's file. Prints one "PASS: ..." or "FAIL: ..." line per check,
-- "LATENCY-CHECK-CLOSING" before the session closes and "LATENCY-CHECK-END"
-- at its end.

local dir, pname, expected, times_path, region_path = arg[1], arg[2], tonumber (arg[3]), arg[4], arg[5]
local RATE = 48000
local RECORD_SECONDS = 10
local SOUND_MIN_DB = -40
local WAIT_SECONDS = 12

local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("LATENCY-CHECK", RATE)
local fail, check, eq, finish, run_cycles = S.fail, S.check, S.eq, S.finish, S.run_cycles

if not (dir and pname and expected and times_path and region_path) then
	fail ("usage: latency_check.lua SESSION_DIR PLUGIN_NAME EXPECTED_LATENCY TIMES_FILE REGION_FILE")
	finish ()
	return
end

local function phase_record ()
	check (AudioEngine:set_backend ("PulseAudio", "", "") ~= nil, "Ardour's PulseAudio backend chosen")
	local s = create_session (dir, "lx4latency", RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	eq ("audio backend", AudioEngine:current_backend_name (), "PulseAudio")
	print (string.format ("  info: Ardour's block size: %d samples", Session:get_block_size ()))

	local tracks = Session:new_audio_track (2, 2, nil, 2, "LX4", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if not check (tracks:size () == 2, "two stereo tracks created") then return false end
	local lx4, recorder = tracks:table ()[1], tracks:table ()[2]

	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType.VST3, "")
	if not check (not proc:isnil (), "Ardour instantiated VST3 '" .. pname .. "'") then return false end
	check (lx4:add_processor_by_index (proc, 0, nil, true) == 0, "plug-in added to the LX4 track")
	local _, ins = S.find_plugin (lx4, pname)
	if not check (ins ~= nil, "the LX4 track's plug-in list has '" .. pname .. "'") then return false end

	-- The recorder takes the LX4 track's outputs, and nothing else.
	recorder:input ():disconnect_all (nil)
	for c = 0, 1 do
		check (recorder:input ():connect (recorder:input ():audio (c), lx4:output ():audio (c):name (), nil) == 0,
		       "Recorder input " .. (c + 1) .. " takes " .. lx4:output ():audio (c):name ())
	end

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.5, "starting transport")
	check (Session:transport_rolling (), "transport rolling")
	eq ("the plug-in's signal latency as Ardour reads it (samples)", ins:signal_latency (), expected)

	-- The plug-in takes the lone LX-4 by itself and sounds.
	local waited, heard = 0, false
	while waited < WAIT_SECONDS and not heard do
		local l, r = S.peak (lx4, 0.5, "waiting for the LX-4")
		waited = waited + 0.5
		heard = l > SOUND_MIN_DB and r > SOUND_MIN_DB
	end
	if not check (heard, "the LX4 track hears the virtual LX-4") then return false end
	run_cycles (2.0, "letting the plug-in settle")

	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "stopping transport")
	recorder:to_track ():rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

	-- Each move of the transport position, with when it was seen.
	local seen = {}
	local last = Session:transport_sample ()
	local began = ARDOUR.LuaAPI.monotonic_time ()
	while ARDOUR.LuaAPI.monotonic_time () - began < RECORD_SECONDS * 1000000 do
		local position = Session:transport_sample ()
		if position ~= last then
			seen[#seen + 1] = string.format ("%d %d", ARDOUR.LuaAPI.monotonic_time (), position)
			last = position
		end
		ARDOUR.LuaAPI.usleep (100)
	end
	check (Session:actively_recording (), "Ardour records while the transport rolls")
	eq ("the plug-in's signal latency after recording (samples)", ins:signal_latency (), expected)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.5, "stopping the recording")

	local times = io.open (times_path, "w")
	times:write (table.concat (seen, "\n"), "\n")
	times:close ()
	check (#seen > RECORD_SECONDS * RATE / Session:get_block_size () / 2, "the transport position was seen moving",
	       #seen .. " moves")

	local regions = recorder:to_track ():playlist ():region_list ()
	if not check (regions:size () == 1, "one region recorded", regions:size () .. " regions") then return false end
	for region in regions:iter () do
		local file = region:source (0):to_filesource ():path ()
		local out = io.open (region_path, "w")
		out:write (string.format ("%d %d %s\n", region:position ():samples (), region:start ():samples (), file))
		out:close ()
		print (string.format ("  info: region at %d, starting %d into %s, %d samples long",
		                      region:position ():samples (), region:start ():samples (), file, region:length ():samples ()))
	end
	return true
end

phase_record ()
S.close (true)
check (Session == nil, "session closed")
finish ()
