-- check_support.lua: what the Lua halves of the Ardour checks share. Loaded
-- by them (dofile, from the folder they lie in) inside ardour7-lua; not run
-- on its own.
--
--   local S = dofile (".../check_support.lua").new (MARKER, RATE)
--
-- MARKER is the script's own end marker: finish prints "MARKER-END",
-- close prints "MARKER-CLOSING" when asked to (see common.sh). RATE is the
-- session's sample rate, for turning seconds into process cycles.
--
--   S.pass (msg), S.fail (msg)     one "PASS: ..." / "FAIL: ..." line
--   S.check (cond, msg, detail)    pass or fail (with detail); returns cond
--   S.eq (label, actual, expected) check that actual == expected
--   S.finish ()                    summary line and MARKER-END
--   S.cycles_for (seconds)         process cycles that cover the seconds
--   S.run_cycles (seconds, what)   waits for them; fails if the engine stops
--   S.peak (route, seconds, what)  the route's post-fader max. peak (dBFS)
--                                  per channel over the next seconds
--   S.show (what, l, r)            prints a meter reading
--   S.find_plugin (route, name)    the route's plug-in of that name: its
--                                  processor, plug-in insert and index
--   S.check_dummy_backend ()       the session runs on the Dummy backend
--   S.new_stereo_track (name)      a stereo audio track, checked; or nil
--   S.close (announce)             releases what Lua holds and closes the
--                                  session; prints MARKER-CLOSING first when
--                                  announce is true

local M = {}

function M.new (marker, rate)
	local S = {}
	local npass, nfail = 0, 0

	function S.pass (msg) npass = npass + 1 print ("PASS: " .. msg) end
	function S.fail (msg) nfail = nfail + 1 print ("FAIL: " .. msg) end
	function S.check (cond, msg, detail)
		if cond then S.pass (msg) else S.fail (msg .. (detail and (" -- " .. detail) or "")) end
		return cond
	end
	function S.eq (label, actual, expected)
		return S.check (actual == expected, string.format ("%s = '%s'", label, tostring (actual)),
		                string.format ("expected '%s'", tostring (expected)))
	end
	function S.finish ()
		print (string.format ("lua: %d checks passed, %d failed", npass, nfail))
		print (marker .. "-END")
	end

	-- process-cycle based waiting (no wall-clock assertions)
	function S.cycles_for (seconds)
		local ok, spc = pcall (function () return AudioEngine:samples_per_cycle () end)
		if not ok or not spc or spc <= 0 then spc = 1024 end
		return math.max (4, math.ceil (seconds * rate / spc))
	end
	function S.run_cycles (seconds, what)
		local ok = ARDOUR.LuaAPI.wait_for_process_callback (S.cycles_for (seconds), 30000)
		if not ok then S.fail ("engine did not process audio while " .. what) end
		return ok
	end

	-- Largest absolute sample (dBFS) per channel over the next ~seconds, from
	-- the route's own peak meter (MeterMaxPeak, post-fader); -inf means every
	-- sample was exactly 0.0.
	function S.peak (route, seconds, what)
		local pm = route:peak_meter ()
		pm:reset_max ()
		S.run_cycles (seconds, what)
		return pm:meter_level (0, ARDOUR.MeterType.MeterMaxPeak), pm:meter_level (1, ARDOUR.MeterType.MeterMaxPeak)
	end
	function S.show (what, l, r)
		print (string.format ("  meter [%s]: L %s dBFS, R %s dBFS", what, tostring (l), tostring (r)))
	end

	function S.find_plugin (route, name)
		local i = 0
		while true do
			local proc = route:nth_plugin (i)
			if proc:isnil () then return nil end
			if proc:name () == name then return proc, proc:to_insert (), i end
			i = i + 1
		end
	end

	function S.check_dummy_backend ()
		return S.check (string.find (AudioEngine:current_backend_name (), "Dummy", 1, true) ~= nil,
		                "audio backend is Dummy: '" .. AudioEngine:current_backend_name () .. "'")
	end

	function S.new_stereo_track (name)
		local tl = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		if not S.check (tl:size () == 1, "stereo audio track created") then return nil end
		return tl:front ()
	end

	-- Ardour can dead-lock while tearing down a session whose routes are
	-- still referenced from Lua: the callers keep such references in locals
	-- of functions that have returned, collected here first.
	function S.close (announce)
		collectgarbage ("collect")
		collectgarbage ("collect")
		if announce then
			print (marker .. "-CLOSING")
			io.stdout:flush ()
		end
		close_session ()
		collectgarbage ("collect")
	end

	return S
end

return M
