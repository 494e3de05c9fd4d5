-- hear_check.lua: run by hear_check.sh inside Ardour 7's headless Lua
-- session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME VIRTUAL_LX4_SCRIPT PULSE_DIR DEVICE_NAME
--            DEVICE_DESCRIPTION DEVICE_RATE TONE_HZ EXPECTED_PEAK_DBFS
--
-- Creates a session (Dummy backend, 48 kHz) with a stereo audio track that
-- holds only the plug-in, rolls the transport and reads the track's
-- post-fader peak meter while the virtual LX-4 streams its sine, after it was
-- removed and after it was added again. The removal and the re-adding run
-- the virtual-lx4.sh script from here (os.execute) while the session keeps
-- processing. Prints one "PASS: ..." or "FAIL: ..." line per check, the line
-- "HEAR-CHECK-CLOSING" before the session is closed, and "HEAR-CHECK-END"
-- when it ran to the end.

local dir, pname, vscript, pdir, dname, ddesc, drate, tone, expect_db =
	arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], tonumber (arg[9])
local SNAP = "lx4hear"
local TRACK = "LX4 Hear"
local RATE = 48000
local LEVEL_TOLERANCE_DB = 1.0
local SOUND_MIN_DB = -40        -- a meter above this hears something
local WAIT_SECONDS = 12         -- bound on waiting for sound or silence

local npass, nfail = 0, 0
local function pass (msg) npass = npass + 1 print ("PASS: " .. msg) end
local function fail (msg) nfail = nfail + 1 print ("FAIL: " .. msg) end
local function check (cond, msg, detail)
	if cond then pass (msg) else fail (msg .. (detail and (" -- " .. detail) or "")) end
	return cond
end
local function finish ()
	print (string.format ("lua: %d checks passed, %d failed", npass, nfail))
	print ("HEAR-CHECK-END")
end

if not (dir and pname and vscript and pdir and dname and ddesc and drate and tone and expect_db) then
	fail ("usage: hear_check.lua SESSION_DIR PLUGIN_NAME VIRTUAL_LX4_SCRIPT PULSE_DIR DEVICE_NAME DESCRIPTION RATE TONE PEAK_DB")
	finish ()
	return
end

-- process-cycle based waiting (no wall-clock assertions)
local function cycles_for (seconds)
	local ok, spc = pcall (function () return AudioEngine:samples_per_cycle () end)
	if not ok or not spc or spc <= 0 then spc = 1024 end
	return math.max (4, math.ceil (seconds * RATE / spc))
end
local function run_cycles (seconds, what)
	local ok = ARDOUR.LuaAPI.wait_for_process_callback (cycles_for (seconds), 30000)
	if not ok then fail ("engine did not process audio while " .. what) end
	return ok
end

-- Largest sample (dBFS) per channel over the next ~seconds, from the
-- track's own peak meter (MeterMaxPeak, post-fader); -inf is exact silence.
local function measure (route, seconds, what)
	local pm = route:peak_meter ()
	pm:reset_max ()
	run_cycles (seconds, what)
	return pm:meter_level (0, ARDOUR.MeterType.MeterMaxPeak), pm:meter_level (1, ARDOUR.MeterType.MeterMaxPeak)
end
local function show (what, l, r)
	print (string.format ("  meter [%s]: L %s dBFS, R %s dBFS", what, tostring (l), tostring (r)))
end
local function sounding (l, r) return l > SOUND_MIN_DB and r > SOUND_MIN_DB end
local function silent (l, r) return l == -math.huge and r == -math.huge end

-- Measures half-second stretches until `wanted` holds, for at most
-- WAIT_SECONDS; returns whether it did and how long it took (seconds of audio).
local function wait_until (route, wanted, what)
	local waited = 0
	while waited < WAIT_SECONDS do
		local l, r = measure (route, 0.5, what)
		waited = waited + 0.5
		if wanted (l, r) then return true, waited end
	end
	return false, waited
end

local function near (l, r, db) return math.abs (l - db) <= LEVEL_TOLERANCE_DB and math.abs (r - db) <= LEVEL_TOLERANCE_DB end

local function device (action)
	local command
	if action == "add" then
		command = string.format ("bash '%s' add '%s' '%s' '%s' '%s' '%s' >/dev/null", vscript, pdir, dname, ddesc, drate, tone)
	else
		command = string.format ("bash '%s' remove '%s' '%s'", vscript, pdir, dname)
	end
	local ok = os.execute (command)
	return ok == true or ok == 0
end

local function find_plugin (route)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:name () == pname then return proc end
		i = i + 1
	end
end

-- All Ardour object references live in this function's locals, released
-- before the session is closed.
local function phase_hear ()
	local s = create_session (dir, SNAP, RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	check (string.find (AudioEngine:current_backend_name (), "Dummy", 1, true) ~= nil,
	       "audio backend is Dummy: '" .. AudioEngine:current_backend_name () .. "'")

	local tl = Session:new_audio_track (2, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if not check (tl:size () == 1, "stereo audio track created") then return false end
	local track = tl:front ()

	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType.VST3, "")
	if not check (not proc:isnil (), "Ardour instantiated VST3 '" .. pname .. "'") then return false end
	check (track:add_processor_by_index (proc, 0, nil, true) == 0, "plug-in added to the track")
	check (find_plugin (track) ~= nil, "the track's plug-in list has '" .. pname .. "'")

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "starting transport")
	check (Session:transport_rolling (), "transport rolling")

	-- 1. The virtual LX-4 is the only one: the plug-in takes it by itself.
	local heard, after = wait_until (track, sounding, "waiting for the LX-4")
	if check (heard, "the track hears the virtual LX-4", "meter stayed below " .. SOUND_MIN_DB .. " dBFS for " .. WAIT_SECONDS .. " s") then
		print (string.format ("  info: sound within %.1f s of rolling", after))
		run_cycles (1.0, "letting the level settle")
		local l, r = measure (track, 2.0, "LX-4 streaming")
		show ("LX-4 streaming", l, r)
		check (near (l, r, expect_db), string.format ("both channels peak at %.2f dBFS +/- %.1f dB", expect_db, LEVEL_TOLERANCE_DB),
		       string.format ("L %s, R %s", tostring (l), tostring (r)))
	end

	-- 2. Unplugged while the session processes: the track falls silent and
	--    stays silent for two of the plug-in's device-manager cycles.
	check (device ("remove"), "virtual LX-4 removed")
	local quiet, took = wait_until (track, silent, "after the removal")
	if check (quiet, "the track falls silent after the LX-4 is removed", "still sounding after " .. WAIT_SECONDS .. " s") then
		print (string.format ("  info: silent within %.1f s of the removal", took))
		local l, r = measure (track, 1.5, "LX-4 removed")
		show ("LX-4 removed", l, r)
		check (silent (l, r), "the track stays silent while the LX-4 is away",
		       string.format ("L %s, R %s", tostring (l), tostring (r)))
	end

	-- 3. Plugged in again: heard again, with nothing done in Ardour.
	check (device ("add"), "virtual LX-4 added again")
	local back, again = wait_until (track, sounding, "after adding it again")
	if check (back, "the track hears the LX-4 again after it is plugged in again",
	          "meter stayed below " .. SOUND_MIN_DB .. " dBFS for " .. WAIT_SECONDS .. " s") then
		print (string.format ("  info: sound again within %.1f s", again))
		run_cycles (0.5, "letting the level settle")
		local l, r = measure (track, 1.5, "LX-4 back")
		show ("LX-4 back", l, r)
		check (near (l, r, expect_db), string.format ("both channels peak at %.2f dBFS +/- %.1f dB again", expect_db, LEVEL_TOLERANCE_DB),
		       string.format ("L %s, R %s", tostring (l), tostring (r)))
	end

	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "stopping transport")
	return true
end

phase_hear ()
collectgarbage ("collect")
collectgarbage ("collect")
print ("HEAR-CHECK-CLOSING")
io.stdout:flush ()
close_session ()
collectgarbage ("collect")
check (Session == nil, "session closed")
finish ()
