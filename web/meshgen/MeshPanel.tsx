import { useId, useState, type ChangeEvent } from 'react';
import { MessageLines } from '../platform/MessageLines';
import { isNative } from '../platform/native';
import { dayTotal, estimateCredits, utcDay } from './ledger';
import { MeshJobEntry, recentJobs } from './MeshJobEntry';
import { meshModelId, type MeshService } from './meshSettings';
import { useMeshPanel, type MeshImport } from './useMeshPanel';

export interface MeshPanelProps {
  disabled: boolean;
  onImport: MeshImport;
}

const serviceNames: Readonly<Record<MeshService, string>> = { meshy: 'Meshy', tripo: 'Tripo' };

/** The two outside mesh-generation services: a description or image in, a textured mesh part out. */
export function MeshPanel({ disabled, onImport }: MeshPanelProps) {
  const panel = useMeshPanel(onImport);
  // The content is built only while the section is open; its state lives in the hook meanwhile.
  const [open, setOpen] = useState(false);
  const ids = { key: useId(), prompt: useId(), image: useId(), polygons: useId(), perJob: useId(), daily: useId(), service: useId() };
  const { service, busy, ledger } = panel;
  const estimate = estimateCredits(service, panel.image !== null);
  const storedDaily = ledger?.limits[service].daily ?? 0;
  const today = ledger ? dayTotal(ledger, service, utcDay(Date.now())) : 0;
  const canGenerate = panel.apiKey !== '' && (panel.prompt.trim() !== '' || panel.image !== null) && storedDaily > 0;
  const jobs = recentJobs(ledger?.jobs ?? [], service);

  const chooseImage = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file) void panel.chooseImage(file);
  };

  return (
    <details className="mesh-panel" onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>Detailed mesh generation · Preview</summary>
      {open && (
        <>
          <p className="help">
            Generate a textured mesh from a description or reference image. Your input goes to the selected service using your own API
            credits. Generated meshes stay separate from procedural parts.
          </p>
          <label className="field-label" htmlFor={ids.service}>
            Mesh service
          </label>
          <select
            id={ids.service}
            value={service}
            disabled={busy}
            onChange={(event) => panel.setService(event.target.value as MeshService)}
          >
            <option value="meshy">Meshy · browser and native</option>
            <option value="tripo" disabled={!isNative}>
              Tripo · native app required
            </option>
          </select>
          <p className="help">
            Model: {meshModelId[service]}. Meshy works in the browser with your own API account. Tripo is available in the native app.
          </p>
          <label className="field-label" htmlFor={ids.key}>
            {serviceNames[service]} API key
          </label>
          <input
            id={ids.key}
            type="password"
            aria-label="Mesh API key"
            autoComplete="off"
            spellCheck={false}
            value={panel.apiKey}
            disabled={busy}
            onChange={(event) => panel.setApiKey(event.target.value)}
          />
          <p className="help">
            {isNative
              ? 'Keys can be saved in your operating system’s secure storage.'
              : 'Your key stays in this tab’s memory and goes directly to the provider. It is not saved in projects or sent to Pelmox’s server.'}
          </p>
          {isNative && (
            <button type="button" disabled={busy} onClick={() => void panel.saveKey()}>
              Save key securely
            </button>
          )}
          <label className="field-label" htmlFor={ids.prompt}>
            Describe your model
          </label>
          <textarea
            id={ids.prompt}
            aria-label="Mesh description"
            maxLength={800}
            placeholder="A friendly ceramic robot with teal panels and brass joints…"
            value={panel.prompt}
            disabled={busy}
            onChange={(event) => panel.setPrompt(event.target.value)}
          />
          <label className="field-label" htmlFor={ids.image}>
            Reference image (optional)
          </label>
          <input
            id={ids.image}
            type="file"
            aria-label="Mesh reference image"
            accept="image/png,image/jpeg"
            disabled={busy}
            onChange={chooseImage}
          />
          {panel.image && (
            <>
              <img className="mesh-reference" src={panel.image.data} alt="Generation reference" />
              <p className="help">{panel.image.name}. Image mode uses the image, not the description.</p>
              <button type="button" disabled={busy} onClick={() => panel.setImage(null)}>
                Remove mesh image
              </button>
            </>
          )}
          <label className="field-label" htmlFor={ids.polygons}>
            Polygon target
          </label>
          <select
            id={ids.polygons}
            aria-label="Mesh polygon target"
            value={panel.polygons}
            disabled={busy}
            onChange={(event) => panel.setPolygons(Number(event.target.value))}
          >
            <option value={10000}>10,000 · lighter mobile model</option>
            <option value={30000}>30,000 · balanced</option>
            <option value={50000}>50,000 · more detail</option>
          </select>
          <fieldset disabled={busy}>
            <legend>Estimated credit limits</legend>
            <label htmlFor={ids.perJob}>Per model</label>
            <input
              id={ids.perJob}
              type="number"
              aria-label="Mesh per-model limit"
              min={0}
              max={10000}
              value={panel.perJob}
              onChange={(event) => panel.setPerJob(event.target.value)}
            />
            <label htmlFor={ids.daily}>Per UTC day</label>
            <input
              id={ids.daily}
              type="number"
              aria-label="Mesh daily limit"
              min={0}
              max={10000}
              value={panel.daily}
              onChange={(event) => panel.setDaily(event.target.value)}
            />
            <button type="button" onClick={() => void panel.saveLimits()}>
              Save generation limits
            </button>
          </fieldset>
          <p className="help">
            Estimate: <strong>{estimate} credits</strong> including texture. Reserved today: {today} / {storedDaily}. Limits apply to this device
            and site across tabs. Failed or uncertain submissions keep their reservation. Clearing site data, other devices, or provider price
            changes are outside this limit; set an account/key limit with your provider too.
          </p>
          <p className="help">
            Stopping prevents further stages and stops checking. Already submitted work may still finish and be charged. Closing the tab does not
            cancel cloud work. No paid request is retried automatically.
          </p>
          {busy ? (
            // Stop takes the place of the button that started the job: the second click of a
            // double click on that button lands here and must not stop what the first started.
            <button
              type="button"
              onClick={(event) => {
                if (event.detail < 2) void panel.stopMeshJob();
              }}
            >
              Stop mesh generation
            </button>
          ) : (
            <button type="button" disabled={!canGenerate} onClick={() => void panel.runMeshJob()}>
              Generate detailed mesh · {estimate} credits
            </button>
          )}
          <MessageLines error={panel.error} notice={panel.notice} />
          {ledger && ledger.jobs.length > 0 && (
            <>
              <h3>Recent generation jobs</h3>
              <ul className="mesh-jobs">
                {jobs.map((job) => (
                  <MeshJobEntry
                    key={job.id}
                    job={job}
                    canResume={!busy && panel.apiKey !== ''}
                    canAdd={!busy && !disabled}
                    onResume={() => void panel.runMeshJob(job)}
                    onAdd={() => void panel.addGeneratedModel(job)}
                  />
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </details>
  );
}
