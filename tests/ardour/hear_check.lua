-- hear_check.lua: run by hear_check.sh inside Ardour 7's headless Lua
-- session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME VIRTUAL_LX4_SCRIPT PULSE_DIR DEVICE_NAME
--            DEVICE_DESCRIPTION DEVICE_RATE TONE_HZ EXPECTED_PEAK_DBFS
--            PULSE_SERVER_SCRIPT SERVER_OWNER_PID PLUGIN_TYPES
--   PLUGIN_TYPES  the formats to hear, comma-separated, as Ardour names them
--                 (ARDOUR.PluginType: VST3, LV2)
--
-- Creates a session (Dummy backend, 48 kHz) with a stereo audio track per
-- format that holds only the plug-in in that format, rolls the transport and
-- reads every track's post-fader peak meter over the same stretches while the
-- virtual LX-4 streams its sine, after it was
-- removed, after it was added again, while the audio server is stopped and
-- after the server is started again with the LX-4. The removal, the
-- re-adding and the server's stop and start run the scripts from here
-- (os.execute) while the session keeps processing. Prints one "PASS: ..." or "FAIL: ..." line per check, the line
-- "HEAR-CHECK-CLOSING" before the session is closed, and "HEAR-CHECK-END"
-- when it ran to the end.

local dir, pname, vscript, pdir, dname, ddesc, drate, tone, expect_db, pscript, owner, types =
	arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], tonumber (arg[9]), arg[10], arg[11], arg[12]
local SNAP = "lx4hear"
local TRACK = "LX4 Hear"
local RATE = 48000
local LEVEL_TOLERANCE_DB = 1.0
local SOUND_MIN_DB = -40        -- a meter above this hears something
local WAIT_SECONDS = 12         -- bound on waiting for sound or silence

-- the helpers shared with the other checks, from this script's folder
local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("HEAR-CHECK", RATE)
local fail, check, finish, run_cycles, show = S.fail, S.check, S.finish, S.run_cycles, S.show

if not (dir and pname and vscript and pdir and dname and ddesc and drate and tone and expect_db and pscript and owner and types) then
	fail ("usage: hear_check.lua SESSION_DIR PLUGIN_NAME VIRTUAL_LX4_SCRIPT PULSE_DIR DEVICE_NAME DESCRIPTION RATE TONE PEAK_DB PULSE_SERVER_SCRIPT OWNER_PID PLUGIN_TYPES")
	finish ()
	return
end

-- Largest sample (dBFS) per channel of every track over the same next
-- ~seconds, from the tracks' own peak meters (MeterMaxPeak, post-fader);
-- -inf is exact silence. One reading {l, r} per track, in order.
local function measure (tracks, seconds, what)
	for _, t in ipairs (tracks) do t.route:peak_meter ():reset_max () end
	run_cycles (seconds, what)
	local readings = {}
	for _, t in ipairs (tracks) do
		local pm = t.route:peak_meter ()
		readings[#readings + 1] = { pm:meter_level (0, ARDOUR.MeterType.MeterMaxPeak), pm:meter_level (1, ARDOUR.MeterType.MeterMaxPeak) }
	end
	return readings
end
local function sounding (l, r) return l > SOUND_MIN_DB and r > SOUND_MIN_DB end
local function silent (l, r) return l == -math.huge and r == -math.huge end
local function all (readings, wanted)
	for _, m in ipairs (readings) do
		if not wanted (m[1], m[2]) then return false end
	end
	return true
end

-- Measures half-second stretches until `wanted` holds on every track, for
-- at most WAIT_SECONDS; returns whether it did, how long it took (seconds
-- of audio) and the last readings.
local function wait_until (tracks, wanted, what)
	local waited, readings = 0, {}
	while waited < WAIT_SECONDS do
		readings = measure (tracks, 0.5, what)
		waited = waited + 0.5
		if all (readings, wanted) then return true, waited, readings end
	end
	return false, waited, readings
end

local function near (l, r, db) return math.abs (l - db) <= LEVEL_TOLERANCE_DB and math.abs (r - db) <= LEVEL_TOLERANCE_DB end

local function device (action)
	local add = string.format ("bash '%s' add '%s' '%s' '%s' '%s' '%s' >/dev/null", vscript, pdir, dname, ddesc, drate, tone)
	local command
	if action == "add" then
		command = add
	elseif action == "stop-server" then
		command = string.format ("bash '%s' stop '%s'", pscript, pdir)
	elseif action == "start-server" then
		-- the server comes back with the LX-4, as after a restart; it is
		-- stopped with its owner should the check die
		command = string.format ("bash '%s' start '%s' '%s' >/dev/null && %s", pscript, pdir, owner, add)
	else
		command = string.format ("bash '%s' remove '%s' '%s'", vscript, pdir, dname)
	end
	local ok = os.execute (command)
	return ok == true or ok == 0
end

-- One stretch of the check: waits (wait_until) until every track's meter
-- shows `reached`, lets the level settle for `settle` seconds (if any), then
-- measures for `seconds` and checks that each track's reading `holds`.
local function expect_meter (tracks, t)
	local got, took, last = wait_until (tracks, t.reached, t.waiting)
	for i, track in ipairs (tracks) do
		check (t.reached (last[i][1], last[i][2]), track.format .. ": " .. t.reached_msg, t.missed)
	end
	if not got then return end
	print (string.format ("  info: " .. t.info, took))
	if t.settle then run_cycles (t.settle, "letting the level settle") end
	local readings = measure (tracks, t.seconds, t.label)
	for i, track in ipairs (tracks) do
		local l, r = readings[i][1], readings[i][2]
		show (track.format .. ", " .. t.label, l, r)
		check (t.holds (l, r), track.format .. ": " .. t.holds_msg, string.format ("L %s, R %s", tostring (l), tostring (r)))
	end
end

local function at_level (l, r) return near (l, r, expect_db) end
local level_msg = string.format ("both channels peak at %.2f dBFS +/- %.1f dB", expect_db, LEVEL_TOLERANCE_DB)
local unheard = "meter stayed below " .. SOUND_MIN_DB .. " dBFS for " .. WAIT_SECONDS .. " s"

-- All Ardour object references live in this function's locals, released
-- before the session is closed.
local function phase_hear ()
	local s = create_session (dir, SNAP, RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	S.check_dummy_backend ()

	-- one track per format, each with the plug-in alone
	local tracks = {}
	for format in types:gmatch ("[^,]+") do
		local route = S.new_stereo_track (TRACK .. " " .. format)
		if not route then return false end
		local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType[format], "")
		if not check (not proc:isnil (), "Ardour instantiated " .. format .. " '" .. pname .. "'") then return false end
		check (route:add_processor_by_index (proc, 0, nil, true) == 0, format .. ": plug-in added to its track")
		local _, insert = S.find_plugin (route, pname)
		check (insert ~= nil and insert:type () == ARDOUR.PluginType[format],
		       format .. ": the track's plug-in list has '" .. pname .. "' in that format")
		tracks[#tracks + 1] = { route = route, format = format }
	end

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "starting transport")
	check (Session:transport_rolling (), "transport rolling")

	-- 1. The virtual LX-4 is the only one: the plug-in takes it by itself.
	expect_meter (tracks, {
		reached = sounding, waiting = "waiting for the LX-4",
		reached_msg = "the track hears the virtual LX-4", missed = unheard,
		info = "sound within %.1f s of rolling", settle = 1.0,
		seconds = 2.0, label = "LX-4 streaming", holds = at_level, holds_msg = level_msg })

	-- 2. Unplugged while the session processes: the track falls silent and
	--    stays silent for two of the plug-in's device-manager cycles.
	check (device ("remove"), "virtual LX-4 removed")
	expect_meter (tracks, {
		reached = silent, waiting = "after the removal",
		reached_msg = "the track falls silent after the LX-4 is removed",
		missed = "still sounding after " .. WAIT_SECONDS .. " s",
		info = "silent within %.1f s of the removal",
		seconds = 1.5, label = "LX-4 removed", holds = silent,
		holds_msg = "the track stays silent while the LX-4 is away" })

	-- 3. Plugged in again: heard again, with nothing done in Ardour.
	check (device ("add"), "virtual LX-4 added again")
	expect_meter (tracks, {
		reached = sounding, waiting = "after adding it again",
		reached_msg = "the track hears the LX-4 again after it is plugged in again", missed = unheard,
		info = "sound again within %.1f s", settle = 0.5,
		seconds = 1.5, label = "LX-4 back", holds = at_level, holds_msg = level_msg .. " again" })

	-- 4. The audio server stops (restarted by the user, or crashed): the
	--    track falls silent; started again with the LX-4, the track hears
	--    it again, with nothing done in Ardour.
	check (device ("stop-server"), "audio server stopped")
	expect_meter (tracks, {
		reached = silent, waiting = "after the server stopped",
		reached_msg = "the track falls silent while the audio server is away",
		missed = "still sounding after " .. WAIT_SECONDS .. " s",
		info = "silent within %.1f s of the server stopping",
		seconds = 1.5, label = "server away", holds = silent,
		holds_msg = "the track stays silent while the audio server is away" })
	check (device ("start-server"), "audio server started again, with the LX-4")
	expect_meter (tracks, {
		reached = sounding, waiting = "after the server's restart",
		reached_msg = "the track hears the LX-4 again after the audio server restarted", missed = unheard,
		info = "sound again within %.1f s of the server and the LX-4 being back", settle = 0.5,
		seconds = 1.5, label = "server back", holds = at_level, holds_msg = level_msg .. " after the restart" })

	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "stopping transport")
	return true
end

phase_hear ()
S.close (true)
check (Session == nil, "session closed")
finish ()
